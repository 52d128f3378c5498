/*
 * Carries out single operations on a card reader: reading or writing a member card, or reading an
 * ID card and putting it into dataset rows. The public functions hand their work to withReader,
 * which finds the library, opens the port, runs the work, closes the reader and shows the message.
 * Library names and chip keys come from Default.ini, with the device layer's defaults where
 * nothing is set. ApplyIdCard needs no reader and only fills rows from a record already read.
 */
#include "core/devices/card_reader.h"

#include "core/devices/customer_display.h"
#include "core/dm.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"

#include <QDir>

namespace lumora::core {

namespace {

// Gives the fallback when there is no FormDM or no ini file, so the callers work without either. A
// setting of blanks comes back empty after trimming.
QString readerSetting(const QString &key, const QString &fallback = {})
{
    if (!FormDM || !FormDM->DefaultIni)
        return fallback;
    return FormDM->DefaultIni->ReadString(QLatin1String(kCardReaderSection), key, fallback).trimmed();
}

QString libraryName(CardReaderType type)
{
    QString name = readerSetting(CardReaderTypeText(type));
    // Tested here instead of passing a fallback, so that a key present but blank also leads to the
    // model's default library.
    if (name.isEmpty())
        name = devices::CardReaderDefaultLibrary(type);
    // A relative name such as "DKQ-116D/Syn_IDCardRead" is taken from the program folder, not from
    // the current directory; an absolute one is used unchanged.
    return QDir::isRelativePath(name) ? sys::programPath(name) : name;
}

// A key that does not unseal counts as none given: the card then refuses it with its message.
QString chipKey(const char *key, const QString &fallback)
{
    const QString text = readerSetting(QLatin1String(key), fallback);
    if (!text.startsWith(QLatin1String("S1:")))
        return text;
    QString clear;
    return sys::decryptSecret(text, clear) ? clear : QString();
}

devices::CardReaderKeys chipKeys()
{
    const devices::CardReaderKeys defaults;
    // The braces fill CardReaderKeys by position, so these three must stay in the order of its
    // members.
    return {chipKey("Key4442", defaults.chip4442), chipKey("KeyContactless", defaults.contactless),
            chipKey("KeySure", defaults.sure)};
}

void show(QWidget *parent, const devices::CardReaderMessage &message)
{
    // An empty text means there is nothing to say, which lets withReader pass every result through
    // here, successful or not.
    if (message.text.isEmpty())
        return;
    ShowMsgBox(parent, message.text, message.caption, MB_OK | (message.warning ? MB_ICONWARNING : 0u));
}

// One operation on an open reader: the library loaded (or its failure said), the port opened,
// and the reader closed again whatever the work came to. Messages are shown once it is closed.
template <class Work>
std::optional<devices::CardReaderResult> withReader(QWidget *parent, const CardReaderSetup &setup, Work work)
{
    // Returns nullopt when the work was not run at all: no reader model, a port that does not
    // parse, a library that does not load or a reader that does not open. The first two say
    // nothing, the others show their message. Once the work has run, its result is returned even
    // if it failed.
    const CardReaderType type = CardReaderTypeOf(setup.type);
    if (type == CardReaderType::None)
        return std::nullopt;
    devices::CardReaderPort port;
    if (!devices::ParseCardReaderPort(setup.port.trimmed(), PublicPortSetting(), &port))
        return std::nullopt;
    devices::CardReaderMessage failure;
    devices::CardReader *reader = devices::CardReaderFor(type, libraryName(type), &failure);
    if (!reader) {
        show(parent, failure);
        return std::nullopt;
    }
    // The port's device file is the library's for this operation only.
    struct PortScope
    {
        // As a destructor it clears the variable on each return below, including the one after a
        // failed open.
        ~PortScope() { qunsetenv(devices::kCardPortVariable); }
    } portScope;
    const devices::CardReaderResult opened = devices::OpenCardReader(*reader, port);
    if (!opened.ok) {
        show(parent, opened.message);
        return std::nullopt;
    }
    devices::CardReaderResult result = work(*reader);
    reader->close();
    show(parent, result.message);
    return result;
}

void put(db::Dataset &row, const char *column, const QString &value)
{
    // FindField gives null for a column the row lacks, so ApplyIdCard can name its columns without
    // knowing which table it fills.
    if (db::Field *f = row.FindField(QLatin1String(column)))
        f->SetAsString(value);
}

} // namespace

CardReaderSetup ConfiguredCardReader()
{
    return {Settings().CardReaderType, Settings().CardReaderPort};
}

QString ReadMemberCardNumber(QWidget *parent, const CardReaderSetup &setup)
{
    const devices::CardReaderKeys keys = chipKeys();
    const auto result = withReader(parent, setup, [&](devices::CardReader &r) { return r.readCardNumber(keys); });
    // A step that stopped early and a read that failed look the same to the caller: an empty
    // number.
    return result && result->ok ? result->cardNumber : QString();
}

bool WriteMemberCard(QWidget *parent, const QString &cardNumber, const QString &clockText, const CardReaderSetup &setup)
{
    const devices::CardReaderKeys keys = chipKeys();
    const auto result = withReader(parent, setup, [&](devices::CardReader &r) {
        return r.writeCardNumber(cardNumber, clockText, keys);
    });
    // No result means the write was not attempted; any message for that has been shown, so no
    // failure text is added here. The general failure text below is for a write that failed
    // without a message of its own.
    if (!result)
        return false;
    if (result->ok)
        ShowMsgBox(parent, QStringLiteral("写卡成功！"), QStringLiteral("提示"), MB_OK);
    else if (result->message.text.isEmpty())
        ShowMsgBox(parent, QStringLiteral("写卡失败！"), QStringLiteral("提示"), MB_OK);
    return result->ok;
}

std::optional<IdCardRecord> ReadIdCard(QWidget *parent, const CardReaderSetup &setup)
{
    // Tested before withReader, so that with another model no library is loaded and no port
    // opened.
    if (!IsIdCardReader(CardReaderTypeOf(setup.type)))
        return std::nullopt;
    const auto result = withReader(parent, setup, [](devices::CardReader &r) { return r.readIdCard(); });
    if (!result || !result->ok)
        return std::nullopt;
    return result->idCard;
}

void ApplyIdCard(const IdCardRecord &record, CardReaderType type, IdCardMode mode, db::Dataset &person, db::Dataset *card)
{
    // Model and mode together choose the columns. On the DKQ-A16D, Prescription leaves out the ID
    // number and Customer leaves out sex and birth date; Member leaves out the ID number on either
    // model.
    const bool a16d = type == CardReaderType::DKQA16D;
    const bool withId = mode == IdCardMode::Customer || (mode == IdCardMode::Prescription && !a16d);
    const bool withSexAndBirth = !(mode == IdCardMode::Customer && a16d);
    // A row already being edited or inserted is left in that state. Nothing is posted here: the
    // caller posts or cancels both rows.
    if (person.State() == db::DatasetState::Browse)
        person.Edit();
    put(person, mode == IdCardMode::Prescription ? "XM" : "MC", record.name);
    if (withId)
        put(person, person.FindField(QStringLiteral("SFZ")) ? "SFZ" : "SFZH", record.idNumber);
    if (withSexAndBirth) {
        put(person, "XB", record.sex);
        put(person, "SR", record.birthDate);
    }
    put(person, "DZ", record.address);
    // CARD gets the ID number in every mode, even where the person's row does not.
    if (card) {
        if (card->State() == db::DatasetState::Browse)
            card->Edit();
        put(*card, "CARD", record.idNumber);
    }
}

bool ReadIdCardInto(QWidget *parent, db::Dataset &person, db::Dataset *card, IdCardMode mode, const CardReaderSetup &setup)
{
    const std::optional<IdCardRecord> record = ReadIdCard(parent, setup);
    if (!record)
        return false;
    // Uses the model from the same setup the card was read with, so that the columns filled suit
    // that reader.
    ApplyIdCard(*record, CardReaderTypeOf(setup.type), mode, person, card);
    return true;
}

} // namespace lumora::core
