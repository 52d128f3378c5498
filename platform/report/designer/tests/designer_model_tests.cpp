/*
 * Drives DesignerModel without any window and checks snapping, shared properties, undo and redo,
 * gestures, refusals and the clipboard. Each test builds its own model from the small sample
 * template, selects or addresses objects by band and index, edits, then reads the model back.
 * Those indexes are positions in the band's object list, so they shift when an earlier object is
 * deleted. Where the whole template matters, its serialized bytes are compared or loaded again.
 */
#include "platform/report/designer/designer_model.h"
#include "fixtures.h"

#include <gtest/gtest.h>

namespace lumora::report::designer {
namespace {

// The index -1 stands for a band outside any group; the bands of a group carry the group's index,
// as in {0, BandKind::GroupHeader}.
const BandRef kMaster{-1, BandKind::MasterData};
const BandRef kHeader{-1, BandKind::PageHeader};

// The tests count on these positions: in the header 0 is A, 1 is B and 2 is the line, and the
// master band's one text ends at x = 40. Reordering or resizing them changes the expected numbers
// below.
ReportTemplate sampleTemplate()
{
    return testing::makeTemplate(QStringLiteral("allRows=\"5\""), QStringLiteral(R"(
<Band kind="PageHeader" height="10">
  <Text name="A" x="0" y="0" width="20" height="6" size="10">甲</Text>
  <Text name="B" x="30" y="0" width="20" height="6" size="12" bold="true">乙</Text>
  <Line name="L" x1="0" y1="9" x2="100" y2="9"/>
</Band>
<Band kind="MasterData" dataset="SQL_MX" height="6">
  <Text name="YPMC" x="0" y="0" width="40" height="6">[SQL_MX."YPMC"]</Text>
</Band>)"));
}

TEST(DesignerModel, SnapsToTheGridUnlessAltIsHeld)
{
    DesignerModel model(sampleTemplate());
    const ObjectRef a{kHeader, 0};
    // The wanted value goes to the nearest multiple of the step: at 0.5, 10.3 is 20.6 steps and
    // becomes 21, so 10.5; at 5, 12.6 is 2.52 steps and gives 15 while 12.4 is 2.48 and gives 10.
    // With alt the value stays as it is.
    const struct
    {
        double grid;
        double wanted;
        bool alt;
        double expected;
    } cases[] = {
        {1, 10.3, false, 10}, {1, 10.3, true, 10.3}, {0.5, 10.3, false, 10.5}, {2, 10.3, false, 10},
        {5, 12.6, false, 15}, {5, 12.4, false, 10}, {1, 10.55, false, 11}, {1, -0.4, false, 0},
    };
    for (const auto &c : cases) {
        model.setGridStep(c.grid);
        model.setGeometry(a, QRectF(c.wanted, c.wanted, 20, 6), c.alt);
        EXPECT_DOUBLE_EQ(model.object(a)->rect.x(), c.expected) << c.grid << " " << c.wanted << " " << c.alt;
        EXPECT_DOUBLE_EQ(model.object(a)->rect.y(), c.expected);
    }
    EXPECT_THROW(model.setGridStep(3), ReportError);

    // Moving by the mouse snaps where the object lands; a line moves with both its ends.
    model.setGridStep(1);
    model.setGeometry(a, QRectF(0, 0, 20, 6));
    model.setSelection({a, {kHeader, 2}});
    model.moveSelection(10.3, 0);
    EXPECT_DOUBLE_EQ(model.object(a)->rect.x(), 10);
    EXPECT_EQ(model.object({kHeader, 2})->line, QLineF(10, 9, 110, 9));
    // With alt the offset is added unrounded: 10 + 0.3 = 10.3. The line's rect follows its ends,
    // with width 100 and height 0.
    model.moveSelection(0.3, 0, true);
    EXPECT_DOUBLE_EQ(model.object(a)->rect.x(), 10.3);
    EXPECT_EQ(model.object({kHeader, 2})->rect, QRectF(10.3, 9, 100, 0));

    model.setBandHeight(kHeader, 12.7);
    EXPECT_DOUBLE_EQ(model.band(kHeader)->height, 13);
    model.setBandHeight(kHeader, 12.7, true);
    EXPECT_DOUBLE_EQ(model.band(kHeader)->height, 12.7);
}

TEST(DesignerModel, PropertiesOnAMultipleSelection)
{
    DesignerModel model(sampleTemplate());
    const ObjectRef a{kHeader, 0}, b{kHeader, 1}, line{kHeader, 2};
    model.select(a);
    model.select(b, true);
    model.select(line, true);
    EXPECT_FALSE(model.commonValue(Property::Size).isValid()); // 10 and 12
    EXPECT_EQ(model.commonValue(Property::Height), QVariant(6.0)); // the line has no height of its own
    EXPECT_FALSE(model.commonValue(Property::Bold).isValid());

    model.setProperty(Property::Size, 14);
    model.setProperty(Property::Bold, true);
    model.setProperty(Property::Align, QStringLiteral("right"));
    model.setProperty(Property::BorderLeft, true);
    model.setProperty(Property::BorderBottom, true);
    model.setProperty(Property::Color, QColor(Qt::red));
    for (const ObjectRef &r : {a, b}) {
        const ReportObject &o = *model.object(r);
        EXPECT_DOUBLE_EQ(o.style.size, 14);
        EXPECT_TRUE(o.style.bold);
        EXPECT_EQ(o.style.alignment, Qt::AlignRight | Qt::AlignVCenter);
        EXPECT_EQ(o.borders, (Borders{true, false, false, true}));
        EXPECT_EQ(o.style.color, QColor(Qt::red));
    }
    EXPECT_DOUBLE_EQ(model.object(line)->style.size, 9);          // not a text
    EXPECT_EQ(model.object(line)->penColor, QColor(Qt::red));     // a line's colour is its pen
    // The line's own size is still 9, yet the shared value is 14: objects that a property does not
    // apply to are left out of the comparison.
    EXPECT_EQ(model.commonValue(Property::Size), QVariant(14.0));
    EXPECT_EQ(model.object({kMaster, 0})->style.size, 9);         // not selected

    // A bad value changes nothing on any of them.
    for (const auto &[p, v] : std::vector<std::pair<Property, QVariant>>{
             {Property::Size, 0}, {Property::Width, -1}, {Property::Color, QColor()},
             {Property::Align, QStringLiteral("up")}, {Property::Font, QString()}}) {
        EXPECT_THROW(model.setProperty(p, v), ReportError);
    }
    EXPECT_DOUBLE_EQ(model.object(a)->style.size, 14);
    EXPECT_DOUBLE_EQ(model.object(a)->rect.width(), 20);
}

TEST(DesignerModel, UndoEverythingGivesTheUnchangedBytesAndRedoGivesTheEdits)
{
    const ReportTemplate original = sampleTemplate();
    const QByteArray unchanged = original.toBytes();
    DesignerModel model(original);
    EXPECT_FALSE(model.isDirty());

    model.select({kHeader, 0});
    model.setProperty(Property::Italic, true);
    model.moveSelection(5, 2);
    model.resizeSelection(3, 1);
    // freePlace finds room for 30 mm in the band: the existing text covers 0 to 40, so the new
    // field lands at x = 40, as checked after the reload.
    model.insertField(kMaster, model.freePlace(kMaster, 30), QStringLiteral("SQL_MX"), QStringLiteral("JE"));
    model.insertExpression({-1, BandKind::MasterData}, {80, 0}, QStringLiteral("LINE#"));
    model.insertBarcode(kHeader, {60, 0}, QStringLiteral("EAN13"), QStringLiteral("[SQL_MX.\"TM\"]"));
    model.insertImage(kHeader, {90, 0}, {}, QStringLiteral("SQL_ZB.\"ZP\""));
    model.insertLine(kHeader, {0, 5});
    model.insertFrame(kHeader, {0, 5});
    model.insertText(kHeader, {0, 5}, QStringLiteral("说明\r\n第二行"));
    EXPECT_EQ(model.object(model.selection().front())->text, QStringLiteral("说明\n第二行")); // as a file keeps it
    model.addBand(BandKind::Summary);
    model.insertExpression({-1, BandKind::Summary}, {0, 0}, DesignerModel::sumExpression(QStringLiteral("SQL_MX"), QStringLiteral("JE")));
    model.addGroup(QStringLiteral("[SQL_MX.\"LB\"]"));
    model.setBandHeight({0, BandKind::GroupHeader}, 8);
    // Changing the band's dataset does not rewrite the texts of its objects: the field still reads
    // SQL_MX after the reload.
    model.setMasterDataset(QStringLiteral("SQL_LINES"));
    model.select({kHeader, 1});
    model.copy();
    model.paste(kHeader);
    model.select({kHeader, 0});
    model.deleteSelection();
    // pageValues gives a copy; the four changes reach the model together and count as one step.
    PageValues page = model.pageValues();
    page.allRows = 9;
    page.copies = 2;
    page.title = QStringLiteral("新标题");
    page.page.marginLeft = 15;
    model.setPageValues(page);
    model.removeBand({-1, BandKind::Summary});

    EXPECT_TRUE(model.isDirty());
    const QByteArray edited = model.reportTemplate().toBytes();
    const ReportTemplate reloaded = ReportTemplate::fromBytes(edited, QStringLiteral("x.frf"));
    EXPECT_TRUE(reloaded == model.reportTemplate()) << edited.toStdString();
    EXPECT_EQ(reloaded.band(BandKind::MasterData)->objects[1].text, QStringLiteral("[SQL_MX.\"JE\"]"));
    EXPECT_EQ(reloaded.band(BandKind::MasterData)->objects[1].name, QStringLiteral("JE"));
    EXPECT_EQ(reloaded.band(BandKind::MasterData)->objects[1].rect.x(), 40);

    int steps = 0;
    while (model.canUndo()) {
        model.undo();
        ++steps;
    }
    // One step for each edit above, with the select and copy calls adding none: ten up to the
    // inserted text, seven from the summary band to the deletion, then the page values and the
    // removed band.
    EXPECT_EQ(steps, 19);
    EXPECT_EQ(model.reportTemplate().toBytes(), unchanged);
    EXPECT_FALSE(model.isDirty());

    while (model.canRedo())
        model.redo();
    EXPECT_EQ(model.reportTemplate().toBytes(), edited);

    // A new edit after an undo drops what could have been redone.
    model.undo();
    // The deletion above is still in force, so this index now names B, not A.
    model.select({kHeader, 0});
    model.setProperty(Property::Underline, true);
    EXPECT_FALSE(model.canRedo());
}

TEST(DesignerModel, ADragIsOneStepAndABackAndForthIsNone)
{
    DesignerModel model(sampleTemplate());
    model.select({kHeader, 0});
    model.beginGesture();
    // Five moves inside one gesture add up to x = 5, and a single undo takes all of them back.
    for (int i = 0; i < 5; ++i)
        model.moveSelection(1, 0);
    model.endGesture();
    EXPECT_DOUBLE_EQ(model.object({kHeader, 0})->rect.x(), 5);
    model.undo();
    EXPECT_DOUBLE_EQ(model.object({kHeader, 0})->rect.x(), 0);
    EXPECT_FALSE(model.canUndo());

    model.beginGesture();
    model.moveSelection(3, 0);
    model.moveSelection(-3, 0);
    // The moves cancel out, so the gesture ends where it began and leaves no step.
    model.endGesture();
    EXPECT_FALSE(model.canUndo());
}

TEST(DesignerModel, RefusesBandsAndPagesTheTemplateCannotHold)
{
    DesignerModel model(sampleTemplate());
    EXPECT_THROW(model.addBand(BandKind::PageHeader), ReportError);
    EXPECT_THROW(model.addBand(BandKind::GroupHeader), ReportError);
    model.addGroup(QStringLiteral("[SQL_MX.\"LB\"]"));
    // The group depends on the master band, so the band can go only after removeGroup.
    EXPECT_THROW(model.removeBand(kMaster), ReportError);
    EXPECT_THROW(model.addGroup(QStringLiteral("  ")), ReportError);
    model.removeGroup(0);
    model.removeBand(kMaster);
    EXPECT_THROW(model.addGroup(QStringLiteral("[X]")), ReportError);
    EXPECT_THROW(model.addBand(BandKind::MasterData), ReportError);
    EXPECT_EQ(model.addBand(BandKind::MasterData, QStringLiteral("SQL_MX")), kMaster);

    const PageValues good = model.pageValues();
    const auto refused = [&](const std::function<void(PageValues &)> &change) {
        // Each case starts from the good values, so its own change alone is what gets refused.
        PageValues v = good;
        change(v);
        EXPECT_THROW(model.setPageValues(v), ReportError);
    };
    refused([](PageValues &v) { v.allRows = kMaxRowsPerPage + 1; });
    refused([](PageValues &v) { v.copies = 0; });
    refused([](PageValues &v) { v.copies = kMaxCopies + 1; });
    refused([](PageValues &v) { v.page.marginLeft = 150; v.page.marginRight = 60; });
    refused([](PageValues &v) { v.page.sizeName = QStringLiteral("A9"); });
    refused([](PageValues &v) { v.page.sizeName = QStringLiteral("Custom"); v.page.portraitSize = {0, 100}; });
    EXPECT_TRUE(model.reportTemplate().page == good.page);

    PageValues custom = good;
    // Size names are matched without regard to case. The sides are given as for portrait, 241 by
    // 140, and landscape swaps them, so the paper is 140 by 241.
    custom.page.sizeName = QStringLiteral("custom");
    custom.page.portraitSize = {241, 140};
    custom.page.orientation = Orientation::Landscape;
    custom.allRows = kMaxRowsPerPage;
    custom.copies = kMaxCopies;
    model.setPageValues(custom);
    const ReportTemplate back = ReportTemplate::fromBytes(model.reportTemplate().toBytes(), QStringLiteral("x.frf"));
    EXPECT_EQ(back.page.paperSize(), QSizeF(140, 241));
    EXPECT_EQ(back.allRows, kMaxRowsPerPage);
    PageValues a5 = good;
    // The name alone is enough: the model stores it in its standard spelling and fills in the
    // sides, 148 by 210.
    a5.page.sizeName = QStringLiteral("a5");
    model.setPageValues(a5);
    EXPECT_EQ(model.reportTemplate().page.sizeName, QStringLiteral("A5"));
    EXPECT_EQ(model.reportTemplate().page.portraitSize, QSizeF(148, 210));
}

TEST(DesignerModel, CutPasteAndSelectionByRubberBand)
{
    DesignerModel model(sampleTemplate());
    // The rectangle covers x from 25 to 225 and y from -1 to 10. A ends at 20 and stays out; the
    // line starts at 0, so overlapping is enough and an object need not lie wholly inside.
    const auto caught = model.objectsIn(kHeader, QRectF(25, -1, 200, 11));
    ASSERT_EQ(caught.size(), 2u); // B and the line under it, not A
    model.setSelection(caught);
    model.cut();
    EXPECT_EQ(model.band(kHeader)->objects.size(), 1u);
    EXPECT_TRUE(model.selection().empty());
    model.paste(kMaster);
    ASSERT_EQ(model.band(kMaster)->objects.size(), 3u);
    EXPECT_EQ(model.selection().size(), 2u);
    EXPECT_EQ(model.object({kMaster, 1})->name, QStringLiteral("B"));  // the original went, its name is free
    EXPECT_EQ(model.object({kMaster, 1})->rect.x(), 30);              // another band: same place
    // The clipboard survives a paste; the name B is taken by now, so this copy gets a number.
    model.paste(kMaster);
    EXPECT_EQ(model.object({kMaster, 3})->name, QStringLiteral("B1"));
    // Copies what the paste just selected, which makes the master band the source of the next
    // paste.
    model.copy();
    model.paste(kMaster);
    EXPECT_EQ(model.object({kMaster, 5})->rect.x(), 31); // the same band: a grid step off
    model.toggle({kMaster, 5});
    EXPECT_EQ(model.selection().size(), 1u);
}

} // namespace
} // namespace lumora::report::designer
