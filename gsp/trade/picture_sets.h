#pragma once

// The approvals' picture sets: JPEG documents kept in blob columns of a row the calling approval
// has open. One dialog serves every set; a set is data (its slots' column suffixes and captions,
// the caption, the row holding the pictures and the row deciding "audited"). Nothing here writes
// to the database: the rows are left in edit for the caller's own save.

#include "platform/db/dataset.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QPushButton;

namespace lumora::gsp {

struct PictureSetDef
{
    QString objectName;
    QString caption;
    // Slot k keeps its picture in "PIC" + suffixes[k]; its group shows "图片" + labels[k].
    QStringList suffixes;
    QStringList labels;
};

// The certificate names by index "0".."10" and the template names by number "0", "1"; empty
// for any other text.
QString CertificatePictureName(const QString &index);
QString TemplatePictureName(const QString &number);

// An index or number with no name is a caller's fault: std::invalid_argument.
PictureSetDef CertificatePictureSet(const QString &index);
PictureSetDef TemplatePictureSet(const QString &number);
PictureSetDef OfficialPictureSet();

// Per slot 拍照 (the configured capture device), 选择 (a JPEG file), 浏览 (the viewer; an audited
// set's picture with the audited stamp laid over it in memory), 删除 (no question). The set is
// audited when the deciding row's SHR is not empty; then only 浏览 is left.
class TFormGSP_PictureSet : public QDialog
{
    Q_OBJECT

public:
    TFormGSP_PictureSet(QWidget *owner, PictureSetDef def, db::Dataset *pictureRow, db::Dataset *decidingRow);
    ~TFormGSP_PictureSet() override;

    const PictureSetDef &Def() const { return m_def; }
    int SlotCount() const { return int(m_def.suffixes.size()); }
    QString Column(int slot) const;
    bool Audited() const;
    bool SlotFilled(int slot) const;

    QPushButton *CaptureButton(int slot) const { return m_capture.at(slot); }
    QPushButton *ChoiceButton(int slot) const { return m_choice.at(slot); }
    QPushButton *BrowseButton(int slot) const { return m_browse.at(slot); }
    QPushButton *DeleteButton(int slot) const { return m_delete.at(slot); }

    void btCaptureClick(int slot);
    void btChoiceClick(int slot);
    void btBrowseClick(int slot);
    void btDeleteClick(int slot);

    // The button states, after opening and after every action.
    void SetButtons();

private:
    bool rowOpen() const;
    void editRow();

    PictureSetDef m_def;
    db::Dataset *m_pictures = nullptr;
    db::Dataset *m_deciding = nullptr;
    QList<QPushButton *> m_capture, m_choice, m_browse, m_delete;
};

class TFormGSP_CertificatesPic : public TFormGSP_PictureSet
{
    Q_OBJECT

public:
    TFormGSP_CertificatesPic(QWidget *owner, const QString &index, db::Dataset *pictureRow, db::Dataset *approvalRow);
};

class TFormGSP_TemplatePic : public TFormGSP_PictureSet
{
    Q_OBJECT

public:
    TFormGSP_TemplatePic(QWidget *owner, const QString &number, db::Dataset *approvalRow);
};

class TFormGSP_OfficialPic : public TFormGSP_PictureSet
{
    Q_OBJECT

public:
    TFormGSP_OfficialPic(QWidget *owner, db::Dataset *approvalRow);
};

} // namespace lumora::gsp
