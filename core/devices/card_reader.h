#pragma once

#include "platform/devices/card_reader.h"

#include <QString>

#include <optional>

class QWidget;

namespace lumora::db {
class Dataset;
}

// The member-card and ID-card reader of a workstation, as the card dialogs, the counter and the
// prescription and ID-number windows ask for it. Each operation opens the reader, does its work
// and closes it again; a failing step shows its own message (owned by `parent`, caption "提示"
// or "提示：") and the operation stops there. Nothing is shown while a transaction is open, so
// call these before or after one.
namespace lumora::core {

// The models of [Public] CardType ("HCE300", "DKQ-116D", …); any other text is no reader.
using devices::CardReaderType;
using devices::CardReaderTypeOf;
using devices::CardReaderTypeText;
// The two models that read resident ID cards (and write nothing).
using devices::IsIdCardReader;

// The reader one operation uses: [Public] CardType and CardPort ("COM1".."COM8" or "USB") as
// loaded at login, unless the caller names another for one read (the prescription window's
// [CFD] XH and DK).
struct CardReaderSetup
{
    QString type;
    QString port;
};
CardReaderSetup ConfiguredCardReader();

// Default.ini [CardReader]: a model's key ("HCE300", "DKQ-116D", …) names its library, relative to
// the program folder or absolute, by default the maker's file name without suffix in its
// sub-folder ("DKQ-116D/Syn_IDCardRead"); Key4442, KeyContactless and KeySure hold the chip keys
// (clear or sealed "S1:…"), by default the cards' factory keys.
inline constexpr char kCardReaderSection[] = "CardReader";

// A resident ID card as read, its birth date "yyyy-mm-dd" (empty when the card's is not a date).
// Personal data: never logged or written anywhere but the rows the caller gives.
using devices::IdCardRecord;

// Which columns of the person's row a read ID card fills.
enum class IdCardMode
{
    Member = 0,       // MC, XB, SR, DZ (the card issue)
    Prescription = 1, // XM, XB, SR, DZ and, on the DKQ-116D, the ID number
    Customer = 2,     // MC, the ID number and DZ; on the DKQ-116D also XB and SR
};

// The number on the card in the reader (for an ID-card reader the ID number, for the card clock
// the member code it holds); empty when anything failed, after its message.
QString ReadMemberCardNumber(QWidget *parent, const CardReaderSetup &setup = ConfiguredCardReader());

// Writes the number to the card in the reader and ends with "写卡成功！" or "写卡失败！"
// (caption "提示") unless a step already said why it failed. `clockText` is used only by the
// card clock (the member code). True when written.
bool WriteMemberCard(QWidget *parent, const QString &cardNumber, const QString &clockText = {},
                     const CardReaderSetup &setup = ConfiguredCardReader());

// The ID card in an ID-card reader; nullopt after the failing step's message ("读取会员身份证失败！"
// for the read itself). With another model configured nothing is read and nothing is said.
std::optional<IdCardRecord> ReadIdCard(QWidget *parent, const CardReaderSetup &setup = ConfiguredCardReader());

// Puts a read card into the current row of `person` (put into edit state) by mode and model, and
// when given, `CARD` := the ID number into the current row of `card`. The ID number goes to
// `SFZ`, or to `SFZH` in a row that has that column instead; columns the row lacks are skipped.
void ApplyIdCard(const IdCardRecord &record, CardReaderType type, IdCardMode mode, db::Dataset &person,
                 db::Dataset *card = nullptr);

// ReadIdCard, then ApplyIdCard with the setup's model. True when a card was read; a failed read
// changes nothing.
bool ReadIdCardInto(QWidget *parent, db::Dataset &person, db::Dataset *card, IdCardMode mode,
                    const CardReaderSetup &setup = ConfiguredCardReader());

} // namespace lumora::core
