/*
 * Runs the designer window against a template file on disk, through its actions, mouse and key
 * events and dialogs. The fixture writes a new file into a temporary folder before each test; a
 * test opens a TemplateDesigner on it, acts on the window, and checks the model behind it or the
 * file after a save. Dialogs and messages block the call that opens them, so their answers are
 * queued on a ScriptedResponder beforehand, in the order they will appear. Mouse positions come
 * from the canvas's pixelOf, so the tests do not depend on where a band is drawn.
 */
#include "platform/report/designer/designer.h"
#include "platform/report/designer/designer_widgets.h"
#include "testing/responder.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace lumora::report::designer {
namespace {

using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

const BandRef kMaster{-1, BandKind::MasterData};
const BandRef kHeader{-1, BandKind::PageHeader};

// Two texts in the header and one in the master band; the tests reach them by position, so TITLE
// is header object 0 and DATE is 1. DATE has no size of its own, which gives the properties test
// two different sizes.
const char kTemplate[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<LumoraReport version="1" title="测试单">
  <Page size="A4" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <Band kind="PageHeader" height="10">
    <Text name="TITLE" x="0" y="0" width="40" height="6" size="12">测试单</Text>
    <Text name="DATE" x="50" y="0" width="40" height="6">[SQL_ZB."RQ"]</Text>
  </Band>
  <Band kind="MasterData" dataset="SQL_MX" height="6">
    <Text name="YPMC" x="0" y="0" width="40" height="6">[SQL_MX."YPMC"]</Text>
  </Band>
</LumoraReport>
)";

// The order here fixes the rows that the dialogs show: field 0 is RQ, 1 is YPMC and 2 is JE. Each
// entry is the name used in expressions followed by its caption.
DesignContext context()
{
    DesignContext c;
    c.datasets = {{QStringLiteral("SQL_ZB"), QStringLiteral("单据头"), {{QStringLiteral("RQ"), QStringLiteral("日期")}}},
                  {QStringLiteral("SQL_MX"),
                   QStringLiteral("明细"),
                   {{QStringLiteral("YPMC"), QStringLiteral("药品名称")}, {QStringLiteral("JE"), QStringLiteral("金额")}}}};
    c.variables = {QStringLiteral("ZDR")};
    return c;
}

// Gives each test a folder of its own, removed with the fixture, so a test may overwrite the file
// or rename the folder without affecting the others.
class DesignerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("测试单.frf"));
        QFile f(m_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed, and so flushed, when f goes out of scope, before the test body opens
        // it.
        f.write(kTemplate);
    }

    QByteArray fileBytes() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Sends one mouse event and returns once it is handled, so a drag can be built from a press,
    // moves and a release.
    static void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods = {})
    {
        // As in Qt's own events, a move names no changed button but still reports the left one
        // held, and a release reports none held.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, mods);
        QApplication::sendEvent(w, &e);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(DesignerWindow, RefusesAFileNotInOurFormat)
{
    QFile f(m_path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("FRF2\x01\x02");
    // Closed by hand so that the bytes are on disk before the constructor reads them; opening for
    // writing had emptied the file first.
    f.close();
    EXPECT_THROW(TemplateDesigner(m_path, context()), TemplateError);
}

TEST_F(DesignerWindow, FieldFromTheListMovedByKeysSavedAndReopened)
{
    ScriptedResponder responder;
    TemplateDesigner designer(m_path, context());
    designer.show();
    designer.activateWindow();
    // Qt's window shortcuts work in the active window, so the key presses below wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&designer));

    // The list shows the captions; activating a field inserts it into the current band.
    QTreeWidgetItem *mx = designer.fieldList()->topLevelItem(1);
    ASSERT_NE(mx, nullptr);
    EXPECT_EQ(mx->text(1), QStringLiteral("明细"));
    QTreeWidgetItem *je = mx->child(1);
    EXPECT_EQ(je->text(0), QStringLiteral("JE"));
    EXPECT_EQ(je->text(1), QStringLiteral("金额"));
    emit designer.fieldList()->itemActivated(je, 0);

    DesignerModel &model = designer.model();
    // No band was chosen, so the field went to the master band, the current one at the start.
    ASSERT_EQ(model.band(kMaster)->objects.size(), 2u);
    const ObjectRef inserted{kMaster, 1};
    EXPECT_EQ(model.object(inserted)->text, QStringLiteral("[SQL_MX.\"JE\"]"));
    EXPECT_EQ(model.selection(), std::vector<ObjectRef>{inserted});
    // The existing text takes up 0 to 40, so the new one starts right after it.
    EXPECT_DOUBLE_EQ(model.object(inserted)->rect.x(), 40);

    // Ctrl+arrows move by a grid step, Shift+arrows size, Alt off the grid.
    QTest::keyClick(designer.canvas(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(designer.canvas(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(designer.canvas(), Qt::Key_Right, Qt::ShiftModifier);
    // From (40, 0) with size 30 by 6: one step right, one down, one wider.
    EXPECT_EQ(model.object(inserted)->rect, QRectF(41, 1, 31, 6));
    // Alt moves by 0.1 instead of a grid step, and the undo takes back just this key press.
    QTest::keyClick(designer.canvas(), Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_DOUBLE_EQ(model.object(inserted)->rect.x(), 41.1);
    QTest::keyClick(designer.canvas(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model.object(inserted)->rect.x(), 41);
    EXPECT_TRUE(designer.windowTitle().endsWith(QStringLiteral(" *")));

    QTest::keyClick(designer.canvas(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(model.isDirty());
    // A copy, so the deletion below does not change what the file is compared with.
    const ReportTemplate saved = model.reportTemplate();

    // A second window on the same path shows that the save reached the file.
    TemplateDesigner again(m_path, context());
    EXPECT_TRUE(again.model().reportTemplate() == saved);
    EXPECT_EQ(again.model().object(inserted)->rect, QRectF(41, 1, 31, 6));

    // Delete goes through the canvas too.
    QTest::keyClick(designer.canvas(), Qt::Key_Delete);
    EXPECT_EQ(model.band(kMaster)->objects.size(), 1u);
    // The deletion made the model dirty again, so reject asks; No closes the window without
    // writing.
    responder.expectMessage(QStringLiteral("格式已修改，是否保存？"), ui::Answer::No).withButtons(ui::Buttons::YesNoCancel);
    designer.reject();
    EXPECT_FALSE(designer.isVisible());
    EXPECT_TRUE(ReportTemplate::fromFile(m_path) == saved); // No: the file as last saved
}

TEST_F(DesignerWindow, MouseSelectsDragsResizesAndEditsTexts)
{
    ScriptedResponder responder;
    TemplateDesigner designer(m_path, context());
    designer.show();
    DesignCanvas *canvas = designer.canvas();
    DesignerModel &model = designer.model();
    const double s = canvas->scale();

    // Click, then Ctrl-click adds.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->pixelOf(kHeader, {5, 3}));
    EXPECT_EQ(model.selection(), (std::vector<ObjectRef>{{kHeader, 0}}));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, canvas->pixelOf(kHeader, {55, 3}));
    EXPECT_EQ(model.selection().size(), 2u);

    // A drag moves both, snapped to the grid, as one step.
    const QPoint from = canvas->pixelOf(kHeader, {5, 3});
    // Pressing on an object that is already selected keeps the whole selection, so both texts
    // follow.
    mouse(canvas, QEvent::MouseButtonPress, from);
    mouse(canvas, QEvent::MouseMove, from + QPoint(int(4.3 * s), 0));
    // The distance counts from the press, not from the last move: at 4 pixels per mm it is 41
    // pixels, or 10.25 mm, which snaps to 10.
    mouse(canvas, QEvent::MouseMove, from + QPoint(int(10.3 * s), 0));
    mouse(canvas, QEvent::MouseButtonRelease, from + QPoint(int(10.3 * s), 0));
    EXPECT_DOUBLE_EQ(model.object({kHeader, 0})->rect.x(), 10);
    EXPECT_DOUBLE_EQ(model.object({kHeader, 1})->rect.x(), 60);
    model.undo();
    EXPECT_DOUBLE_EQ(model.object({kHeader, 0})->rect.x(), 0);
    EXPECT_DOUBLE_EQ(model.object({kHeader, 1})->rect.x(), 50);

    // The handle at the bottom-right corner resizes.
    model.select({kHeader, 0});
    const QPoint corner = canvas->pixelOf(kHeader, {40, 6});
    // A press on the handle sizes the object instead of moving it: 40 + 5 = 45.
    mouse(canvas, QEvent::MouseButtonPress, corner);
    mouse(canvas, QEvent::MouseMove, corner + QPoint(int(5 * s), 0));
    mouse(canvas, QEvent::MouseButtonRelease, corner + QPoint(int(5 * s), 0));
    EXPECT_DOUBLE_EQ(model.object({kHeader, 0})->rect.width(), 45);

    // The band's bottom edge drags its height.
    const QPoint edge = canvas->pixelOf(kMaster, {100, 6});
    mouse(canvas, QEvent::MouseButtonPress, edge);
    mouse(canvas, QEvent::MouseMove, edge + QPoint(0, int(4 * s)));
    mouse(canvas, QEvent::MouseButtonRelease, edge + QPoint(0, int(4 * s)));
    EXPECT_DOUBLE_EQ(model.band(kMaster)->height, 10);

    // A rubber band over the header catches both texts.
    mouse(canvas, QEvent::MouseButtonPress, canvas->pixelOf(kHeader, {-2, 8}));
    // The press was at y = 8, below both texts, so it hit no object and started the rubber band.
    // The drag goes up to y = 1, which gives its corners in reversed order. Overlapping is enough
    // to catch the texts, since they start at y = 0.
    mouse(canvas, QEvent::MouseMove, canvas->pixelOf(kHeader, {100, 1}));
    mouse(canvas, QEvent::MouseButtonRelease, canvas->pixelOf(kHeader, {100, 1}));
    EXPECT_EQ(model.selection().size(), 2u);

    // Double clicks: a plain text in a text box, a field from the context's list.
    responder.expectDialog(QStringLiteral("TextEditDialog"), [](QDialog &d) {
        d.findChild<QPlainTextEdit *>(QStringLiteral("text"))->setPlainText(QStringLiteral("新标题"));
        return int(QDialog::Accepted);
    });
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, canvas->pixelOf(kHeader, {5, 3}));
    EXPECT_EQ(model.object({kHeader, 0})->text, QStringLiteral("新标题"));
    responder.expectDialog(QStringLiteral("FieldChooserDialog"), [](QDialog &d) {
        auto *list = d.findChild<QListWidget *>(QStringLiteral("fields"));
        // The dialog opens on the field the text already holds, shown by dataset caption, field
        // name and field caption.
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("单据头.RQ  日期"));
        EXPECT_EQ(list->count(), 3);
        // Row 2 is JE of the second dataset, and the chosen field replaces the whole text.
        list->setCurrentRow(2);
        return int(QDialog::Accepted);
    });
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, canvas->pixelOf(kHeader, {55, 3}));
    EXPECT_EQ(model.object({kHeader, 1})->text, QStringLiteral("[SQL_MX.\"JE\"]"));
}

// Every insert of the tool bar lands in the current band and saves to a template that loads.
TEST_F(DesignerWindow, ToolBarInsertsEveryKindAndBandsAndGroups)
{
    ScriptedResponder responder;
    TemplateDesigner designer(m_path, context());
    DesignerModel &model = designer.model();
    designer.setCurrentBand(kHeader);

    responder.expectDialog(QStringLiteral("TextEditDialog"), [](QDialog &d) {
        d.findChild<QPlainTextEdit *>(QStringLiteral("text"))->setPlainText(QStringLiteral("备注"));
        return int(QDialog::Accepted);
    });
    designer.action(QStringLiteral("actText"))->trigger();
    responder.expectDialog(QStringLiteral("FieldChooserDialog"), [](QDialog &d) {
        d.findChild<QListWidget *>(QStringLiteral("fields"))->setCurrentRow(0);
        return int(QDialog::Accepted);
    });
    designer.action(QStringLiteral("actField"))->trigger();
    responder.expectDialog(QStringLiteral("ExpressionDialog"), [](QDialog &d) {
        auto *list = d.findChild<QListWidget *>(QStringLiteral("expressions"));
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->data(Qt::UserRole).toString();
        // Three built-in values and the context's variable come first, then SUM and COUNT for each
        // field in the context's order. That makes 4 + 2 * 3 = 10 rows, and row 8 is the sum of
        // JE.
        EXPECT_EQ(shown, (QStringList{"PAGE#", "TOTALPAGES#", "LINE#", "ZDR", "SUM(SQL_ZB.\"RQ\")", "COUNT(SQL_ZB.\"RQ\")",
                                      "SUM(SQL_MX.\"YPMC\")", "COUNT(SQL_MX.\"YPMC\")", "SUM(SQL_MX.\"JE\")",
                                      "COUNT(SQL_MX.\"JE\")"}));
        list->setCurrentRow(8);
        return int(QDialog::Accepted);
    });
    designer.action(QStringLiteral("actExpression"))->trigger();
    designer.action(QStringLiteral("actLine"))->trigger();
    designer.action(QStringLiteral("actFrame"))->trigger();
    responder.expectDialog(QStringLiteral("ImageDialog"), [](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("file"))->setText(QStringLiteral("logo.png"));
        return int(QDialog::Accepted);
    });
    designer.action(QStringLiteral("actImage"))->trigger();
    designer.action(QStringLiteral("actBarcode"))->menu()->actions().at(8)->trigger(); // QR

    // A reference into the model, read before bands are added below, since a change of the band
    // list may move or drop what it refers to.
    const Band &header = *model.band(kHeader);
    // The two texts of the template plus seven inserts, in the order they were triggered.
    ASSERT_EQ(header.objects.size(), 9u);
    EXPECT_EQ(header.objects[2].text, QStringLiteral("备注"));
    EXPECT_EQ(header.objects[3].text, QStringLiteral("[SQL_ZB.\"RQ\"]"));
    EXPECT_EQ(header.objects[4].text, QStringLiteral("[SUM(SQL_MX.\"JE\")]"));
    EXPECT_EQ(header.objects[5].kind, ObjectKind::Line);
    EXPECT_EQ(header.objects[6].kind, ObjectKind::Frame);
    EXPECT_EQ(header.objects[7].imageFile, QStringLiteral("logo.png"));
    EXPECT_EQ(header.objects[8].symbology, QStringLiteral("QR"));

    designer.addBand(BandKind::Summary);
    EXPECT_EQ(designer.currentBand(), (BandRef{-1, BandKind::Summary}));
    // The window shows the refusal as a message, so addBand returns normally instead of throwing
    // as the model does.
    responder.expectMessage(QStringLiteral("已经有区域 PageHeader"), ui::Answer::Ok);
    designer.addBand(BandKind::PageHeader);
    responder.expectDialog(QStringLiteral("GroupDialog"), [](QDialog &d) {
        d.findChild<QComboBox *>(QStringLiteral("value"))->setEditText(QStringLiteral("[SQL_MX.\"YPMC\"]"));
        return int(QDialog::Accepted);
    });
    designer.addGroup();
    ASSERT_EQ(model.reportTemplate().groups.size(), 1u);
    EXPECT_EQ(model.reportTemplate().groups[0].by, QStringLiteral("[SQL_MX.\"YPMC\"]"));
    // A new group becomes current through its header; 0 is its index among the groups.
    EXPECT_EQ(designer.currentBand(), (BandRef{0, BandKind::GroupHeader}));

    // A band with objects goes only after its question.
    designer.setCurrentBand(kHeader);
    responder.expectMessage(QStringLiteral("区域[页眉]里有9个对象，确定删除这个区域吗？"), ui::Answer::No);
    designer.removeCurrentBand();
    EXPECT_NE(model.band(kHeader), nullptr);
    designer.setCurrentBand({-1, BandKind::Summary});
    designer.removeCurrentBand(); // empty: no question
    EXPECT_EQ(model.band({-1, BandKind::Summary}), nullptr);

    ASSERT_TRUE(designer.save());
    const ReportTemplate reloaded = ReportTemplate::fromFile(m_path);
    EXPECT_TRUE(reloaded == model.reportTemplate());
}

TEST_F(DesignerWindow, ABandsNameStripOpensItsHeightAndDataset)
{
    ScriptedResponder responder;
    TemplateDesigner designer(m_path, context());
    designer.show();
    DesignerModel &model = designer.model();
    DesignCanvas *canvas = designer.canvas();
    // A negative y lies above the band's printing area, on its name strip.
    const QPoint strip = canvas->pixelOf(kMaster, {20, -2});

    // Three answers for one double click: the empty dataset is refused with a message, and the
    // dialog opens again for a second try.
    responder.expectDialog(QStringLiteral("BandDialog"), [](QDialog &d) {
        auto *value = d.findChild<QComboBox *>(QStringLiteral("value"));
        EXPECT_EQ(value->currentText(), QStringLiteral("SQL_MX"));
        value->setEditText(QString());
        return int(QDialog::Accepted);
    });
    responder.expectMessage(QStringLiteral("数据区域需要数据集"), ui::Answer::Ok);
    responder.expectDialog(QStringLiteral("BandDialog"), [](QDialog &d) {
        // A height typed here is kept off the grid: 7.5 is not rounded to a whole step.
        d.findChild<QDoubleSpinBox *>(QStringLiteral("height"))->setValue(7.5);
        d.findChild<QComboBox *>(QStringLiteral("value"))->setEditText(QStringLiteral("SQL_LINES"));
        return int(QDialog::Accepted);
    });
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, strip);
    EXPECT_DOUBLE_EQ(model.band(kMaster)->height, 7.5);
    EXPECT_EQ(model.band(kMaster)->dataset, QStringLiteral("SQL_LINES"));
    model.undo(); // the dialog was one step
    EXPECT_DOUBLE_EQ(model.band(kMaster)->height, 6);
    EXPECT_EQ(model.band(kMaster)->dataset, QStringLiteral("SQL_MX"));
    // The refused first try left no step of its own.
    EXPECT_FALSE(model.canUndo());

    // A group that lost its header gets it back from the band menu.
    const int group = model.addGroup(QStringLiteral("[SQL_MX.\"YPMC\"]"));
    model.removeBand({group, BandKind::GroupHeader});
    // The current band tells the menu action which group is meant; here the footer stands for the
    // group.
    designer.setCurrentBand({group, BandKind::GroupFooter});
    QAction *header = nullptr;
    for (QAction *a : designer.action(QStringLiteral("actAddBand"))->menu()->actions())
        if (a->text() == QStringLiteral("分组头"))
            header = a;
    ASSERT_NE(header, nullptr);
    header->trigger();
    EXPECT_NE(model.band({group, BandKind::GroupHeader}), nullptr);
    responder.expectMessage(QStringLiteral("这个分组已经有 GroupHeader"), ui::Answer::Ok);
    header->trigger();
}

TEST_F(DesignerWindow, PropertiesPanelSetsEveryObjectOfTheSelection)
{
    ScriptedResponder responder;
    TemplateDesigner designer(m_path, context());
    DesignerModel &model = designer.model();
    model.setSelection({{kHeader, 0}, {kHeader, 1}});
    // The panel refreshes its rows later, from the event loop, not during the selection change;
    // without this turn the editors asked for below would not yet match the selection.
    QApplication::processEvents();
    PropertiesPanel *panel = designer.propertiesPanel();
    auto *size = qobject_cast<QLineEdit *>(panel->editor(Property::Size));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->text(), QString()); // 12 and 9
    size->setText(QStringLiteral("11"));
    // setText does not raise editingFinished, so the signal that makes the panel apply the value
    // is raised by hand.
    emit size->editingFinished();
    EXPECT_DOUBLE_EQ(model.object({kHeader, 0})->style.size, 11);
    EXPECT_DOUBLE_EQ(model.object({kHeader, 1})->style.size, 11);
    // Lets the refresh caused by the new size run. Editors are looked up again after a refresh,
    // because an earlier pointer may no longer be the one in the table.
    QApplication::processEvents();
    auto *bold = qobject_cast<QCheckBox *>(panel->editor(Property::Bold));
    ASSERT_NE(bold, nullptr);
    bold->click();
    EXPECT_TRUE(model.object({kHeader, 0})->style.bold && model.object({kHeader, 1})->style.bold);
    EXPECT_EQ(panel->editor(Property::ImageFile), nullptr); // no picture selected

    QApplication::processEvents();
    responder.expectMessage(QStringLiteral("字号必须大于0"), ui::Answer::Ok);
    size = qobject_cast<QLineEdit *>(panel->editor(Property::Size));
    size->setText(QStringLiteral("0"));
    emit size->editingFinished();
    EXPECT_DOUBLE_EQ(model.object({kHeader, 0})->style.size, 11);
}

TEST_F(DesignerWindow, PreviewAsksTheCallerOrLaysOutEmptyDatasets)
{
    ScriptedResponder responder;
    DesignContext c = context();
    int calls = 0;
    // Called with the template as edited but not saved: the changed title text shows that it does
    // not come from the file.
    c.preview = [&calls](const ReportTemplate &edited, QWidget *) -> std::optional<LaidOutReport> {
        ++calls;
        EXPECT_EQ(edited.band(BandKind::PageHeader)->objects[0].text, QStringLiteral("改过"));
        ReportEngine engine(edited);
        // The engine gets bare pointers, so zb and mx have to live until layout returns.
        auto zb = lumora::report::testing::memoryDataset({{"RQ", db::FieldType::String}}, {{QStringLiteral("2020-01-01")}});
        auto mx = lumora::report::testing::memoryDataset({{"YPMC", db::FieldType::String}}, {{QStringLiteral("阿司匹林")}});
        engine.registerDataset(QStringLiteral("SQL_ZB"), zb.get());
        engine.registerDataset(QStringLiteral("SQL_MX"), mx.get());
        return engine.layout();
    };
    {
        TemplateDesigner designer(m_path, c);
        designer.model().select({kHeader, 0});
        designer.model().setProperty(Property::Text, QStringLiteral("改过"));
        responder.expectDialog(QStringLiteral("QPrintPreviewDialog"), [](QDialog &) { return int(QDialog::Rejected); });
        designer.action(QStringLiteral("actPreview"))->trigger();
        EXPECT_EQ(calls, 1);
    }
    {
        // The caller's question cancelled: no preview.
        c.preview = [&calls](const ReportTemplate &, QWidget *) -> std::optional<LaidOutReport> {
            ++calls;
            return std::nullopt;
        };
        TemplateDesigner designer(m_path, c);
        designer.showPreview();
        EXPECT_EQ(calls, 2);
        // The caller's refusal is shown, the window stays.
        c.preview = [](const ReportTemplate &, QWidget *) -> std::optional<LaidOutReport> {
            throw ReportError(QStringLiteral("没有这张单据"));
        };
        TemplateDesigner refused(m_path, c);
        responder.expectMessage(QStringLiteral("没有这张单据"), ui::Answer::Ok);
        refused.showPreview();
        // Cleared for the block below, where the window has no callback to ask.
        c.preview = nullptr;
    }
    {
        TemplateDesigner designer(m_path, c); // unset: the template over empty datasets
        responder.expectDialog(QStringLiteral("QPrintPreviewDialog"), [](QDialog &) { return int(QDialog::Rejected); });
        designer.showPreview();
    }
    // The throwing callback does not count itself, and the last window had none to call.
    EXPECT_EQ(calls, 2);
}

TEST_F(DesignerWindow, AFailedSaveKeepsTheWindowAndThePageDialogRefusesBounds)
{
    ScriptedResponder responder;
    TemplateDesigner designer(m_path, context());
    designer.show();
    DesignerModel &model = designer.model();

    responder.expectDialog(QStringLiteral("PageSetupDialog"), [](QDialog &d) {
        // The spin box takes 1001 although the limit is 1000, so the refusal comes after the
        // dialog is accepted.
        d.findChild<QSpinBox *>(QStringLiteral("allRows"))->setValue(1001);
        return int(QDialog::Accepted);
    });
    responder.expectMessage(QStringLiteral("每页行数必须在0到1000之间"), ui::Answer::Ok);
    // The same pageSetup call opens the dialog again with the values as typed.
    responder.expectDialog(QStringLiteral("PageSetupDialog"), [](QDialog &d) {
        EXPECT_EQ(d.findChild<QSpinBox *>(QStringLiteral("allRows"))->value(), 1001); // kept to be mended
        d.findChild<QSpinBox *>(QStringLiteral("allRows"))->setValue(12);
        d.findChild<QSpinBox *>(QStringLiteral("copies"))->setValue(3);
        return int(QDialog::Accepted);
    });
    designer.pageSetup();
    EXPECT_EQ(model.reportTemplate().allRows, 12);
    EXPECT_EQ(model.reportTemplate().copies, 3);

    // The folder went away: the save fails, says so, and closing asks again.
    const QByteArray before = fileBytes();
    const QString folder = QFileInfo(m_path).absolutePath();
    // With its folder renamed the path no longer exists, so writing to it fails.
    ASSERT_TRUE(QFile::rename(folder, folder + QStringLiteral(".moved")));
    responder.expectMessage(QStringLiteral("保存失败！"), ui::Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(designer.save());
    // Still dirty, which is what makes reject ask below.
    EXPECT_TRUE(model.isDirty());
    // Cancel stops the closing, so the edits are still there to be saved later.
    responder.expectMessage(QStringLiteral("格式已修改，是否保存？"), ui::Answer::Cancel);
    designer.reject();
    EXPECT_TRUE(designer.isVisible());
    // The folder has to be back for the last save to work, and for the fixture to remove it.
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral(".moved"), folder));
    // The failed save left the old bytes as they were.
    EXPECT_EQ(fileBytes(), before);

    responder.expectMessage(QStringLiteral("格式已修改，是否保存？"), ui::Answer::Yes);
    designer.reject();
    EXPECT_FALSE(designer.isVisible());
    EXPECT_EQ(ReportTemplate::fromFile(m_path).allRows, 12);
}

} // namespace
} // namespace lumora::report::designer
