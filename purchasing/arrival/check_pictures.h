#pragma once

#include "platform/db/dataset.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;

namespace lumora::purchasing {

inline constexpr int kCheckPicSlots = 10;

// Whether the bytes are a JPEG picture the program can decode.
bool IsJpegData(const QByteArray &bytes);

// "检验报告图片": the ten inspection-report pictures of one acceptance line, PIC0..PIC9 of the
// row the caller's dataset stands on. Everything happens in the dataset in memory; the caller
// writes it with its own save (or drops it with its own cancel). Read-only when the audit flag
// is "T": then pictures can only be browsed and printed.
class TFormGSP_CheckPic : public QDialog
{
    Q_OBJECT

public:
    TFormGSP_CheckPic(QWidget *owner, const QString &auditFlag, db::Dataset &pictures);
    ~TFormGSP_CheckPic() override;

    bool ReadOnly() const { return m_readOnly; }
    QPushButton *CaptureButton(int slot) const { return m_capture[slot]; }
    QPushButton *ChoiceButton(int slot) const { return m_choice[slot]; }
    QPushButton *DeleteButton(int slot) const { return m_delete[slot]; }
    QPushButton *BrowseButton(int slot) const { return m_browse[slot]; }
    QPushButton *PrintButton(int slot) const { return m_print[slot]; }
    QPushButton *DesignButton() const { return m_design; }
    const QString &PrintFile() const { return m_printFile; }

    // One handler per kind serves all ten slots (the button's Tag is the slot).
    void btCapture0Click(int slot);
    void btChoice0Click(int slot);
    void btDelete0Click(int slot);
    void btBrowse0Click(int slot);
    void btPrint0Click(int slot);
    void btDesignClick();
    void btExitClick();

    // The template laid out for a slot, its picture object already given the slot's image.
    report::LaidOutReport LayOutPrint(int slot);
    // Before the template prints: "Picture1" gets the slot's picture (an empty slot leaves the
    // object as the template has it).
    void frReport1BeforePrint(report::ReportEngine &engine);

    // The button states after every change.
    void SetButtons();

private:
    QString column(int slot) const;
    bool slotFilled(int slot) const;
    void storeBytes(int slot, const QByteArray &bytes);
    void loadTemplate();

    db::Dataset &m_pictures;
    bool m_readOnly = false;
    QString m_printFile;
    QString m_templateError;
    bool m_printPreview = false;
    std::optional<report::ReportTemplate> m_report;
    int m_printSlot = -1;
    QPushButton *m_capture[kCheckPicSlots] = {};
    QPushButton *m_choice[kCheckPicSlots] = {};
    QPushButton *m_delete[kCheckPicSlots] = {};
    QPushButton *m_browse[kCheckPicSlots] = {};
    QPushButton *m_print[kCheckPicSlots] = {};
    QPushButton *m_design = nullptr;
    QPushButton *m_exit = nullptr;
};

// The pictures of the newest purchase acceptance (by date, then number) holding the drug's batch,
// audited or not, in the dialog above, modal; "未找到该药品的验收记录！" when none holds it. The
// dialog's changes stay in memory: the acceptance itself keeps its pictures.
void ShowBatchAcceptancePictures(QWidget *owner, const QString &drug, const QString &batch);

} // namespace lumora::purchasing
