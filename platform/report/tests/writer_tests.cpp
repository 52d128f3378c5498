/*
 * Checks that writing a template and reading it back loses nothing, and that a save that fails
 * leaves the file on disk as it was. For the shipped templates the round trip is judged twice, by
 * comparing the templates and by comparing their laid-out pages: namedFields collects the datasets
 * a template refers to, layOut fills them with made-up rows and runs the engine, and describe
 * turns the result into comparable lines. The other tests use awkward values, out-of-range counts
 * and paths that cannot be written.
 */
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/report/text_expression.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace lumora::report {
namespace {

QStringList shippedTemplates()
{
    QStringList out;
    QDirIterator it(QStringLiteral(LUMORA_RESOURCES_DIR), {QStringLiteral("*.frf"), QStringLiteral("*.rmf")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// Every dataset and field the template names, so data can be made for it.
QMap<QString, QSet<QString>> namedFields(const ReportTemplate &tpl)
{
    QMap<QString, QSet<QString>> out;
    // Literals, page numbers and variables carry no dataset and are passed over. Keys are in upper
    // case, so SQL_MX and sql_mx share one entry.
    auto scan = [&](const QString &text) {
        for (const TextPart &p : parseText(text))
            if (!p.dataset.isEmpty())
                out[p.dataset.toUpper()].insert(p.field.toUpper());
    };
    auto scanBand = [&](const Band &b) {
        // Indexing alone creates the entry, so a dataset whose fields are never printed still gets
        // rows to lay out.
        if (!b.dataset.isEmpty())
            out[b.dataset.toUpper()];
        for (const ReportObject &o : b.objects) {
            scan(o.text);
            // An image field is stored without brackets, and parseText sees a reference only
            // inside them: SQL_ZB."ZP" is scanned as [SQL_ZB."ZP"].
            if (!o.imageField.isEmpty())
                scan(QLatin1Char('[') + o.imageField + QLatin1Char(']'));
        }
    };
    for (const Band &b : tpl.bands)
        scanBand(b);
    for (const Group &g : tpl.groups) {
        scan(g.by);
        if (g.header)
            scanBand(*g.header);
        if (g.footer)
            scanBand(*g.footer);
    }
    return out;
}

// Lays the template out over 23 numbered rows per dataset (a header dataset gets them too, the
// engine reads its first), every field a number, every variable answered with its name.
LaidOutReport layOut(const ReportTemplate &tpl, std::vector<std::unique_ptr<db::Dataset>> &keep)
{
    ReportEngine engine(tpl);
    const auto fields = namedFields(tpl);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        auto ds = std::make_unique<db::Dataset>();
        QStringList names = it.value().values();
        // A field's value depends on its position, and a QSet has no fixed order; without sorting,
        // the two layouts of one template could get different data.
        names.sort();
        if (names.isEmpty())
            names << QStringLiteral("ID");
        for (const QString &n : names)
            ds->AddField(n, db::FieldType::Float, 0, 2);
        ds->CreateDataSet();
        for (int row = 1; row <= 23; ++row) {
            ds->Append();
            // Neighbouring rows differ by 1.25 and neighbouring columns by 1, so a swap shows: row
            // 3, column index 1 holds 3 * 1.25 + 1 = 4.75.
            for (int i = 0; i < names.size(); ++i)
                ds->Fields(i).SetValue(row * 1.25 + i);
            ds->Post();
        }
        ds->First();
        // The engine gets a bare pointer while keep takes ownership, so the dataset lives on
        // through layout() and after this function returns.
        engine.registerDataset(it.key(), ds.get());
        keep.push_back(std::move(ds));
    }
    engine.setVariableResolver([](const QString &name) -> std::optional<QString> { return QStringLiteral("<%1>").arg(name); });
    return engine.layout();
}

// What a page prints, item by item, in a form a failing test can show.
QStringList describe(const LaidOutReport &report)
{
    QStringList out;
    out << QStringLiteral("%1 %2x%3 copies %4")
               .arg(report.title)
               .arg(report.page.paperSize().width())
               .arg(report.page.paperSize().height())
               .arg(report.copies);
    for (const LaidOutPage &page : report.pages) {
        // Data rows and filler rows are listed apart, so 5+2 and 7+0 differ although both add up
        // to seven.
        out << QStringLiteral("page %1 rows %2+%3").arg(page.number).arg(page.dataRows).arg(page.fillerRows);
        for (const PlacedItem &i : page.items)
            out << QStringLiteral("%1 %2 %3 (%4,%5,%6,%7) [%8] %9 %10 %11 %12 %13 %14 %15")
                       .arg(int(i.kind))
                       .arg(int(i.band))
                       .arg(i.name)
                       .arg(i.rect.x())
                       .arg(i.rect.y())
                       .arg(i.rect.width())
                       .arg(i.rect.height())
                       .arg(i.text)
                       .arg(i.style.fontName)
                       .arg(i.style.size)
                       .arg(int(i.style.alignment))
                       .arg(i.penWidth)
                       .arg(i.fill.name())
                       .arg(int(i.modules.size()))
                       .arg(i.line);
    }
    return out;
}

TEST(TemplateWriter, EveryShippedTemplateSurvivesSaveAndLoad)
{
    const QStringList files = shippedTemplates();
    // Without a lower bound a wrong resource path would give an empty list, and the loop would
    // pass without testing anything.
    ASSERT_GE(files.size(), 10);
    ASSERT_TRUE(files.contains(QStringLiteral(LUMORA_RESOURCES_DIR) + QStringLiteral("/PrintFormatDJ/sample.frf")));
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        const ReportTemplate original = ReportTemplate::fromFile(path);
        const QByteArray bytes = original.toBytes();
        EXPECT_EQ(bytes, original.toBytes());
        // Bytes on their own have no folder, so baseDir is passed on from the original.
        const ReportTemplate reloaded = ReportTemplate::fromBytes(bytes, path, original.baseDir);
        EXPECT_TRUE(reloaded == original) << bytes.toStdString();
        // Writing the reloaded template gives the first bytes again, so repeated load and save
        // does not drift.
        EXPECT_EQ(reloaded.toBytes(), bytes);

        std::vector<std::unique_ptr<db::Dataset>> a, b;
        const QStringList before = describe(layOut(original, a));
        const QStringList after = describe(layOut(reloaded, b));
        // The title line and one page line alone make two; the bound keeps two nearly empty
        // layouts from passing as equal.
        EXPECT_GT(before.size(), 3);
        EXPECT_EQ(before, after);
    }
}

// Values the parser reads that a careless writer would lose or mangle.
TEST(TemplateWriter, KeepsEveryAttributeAndAwkwardText)
{
    // The values sit at edges or are easily lost: fractions, a negative x, a band of height 0, an
    // explicit border="none" on a frame, entities, leading spaces and a line break inside the
    // text.
    const ReportTemplate tpl = testing::makeTemplate(
        QStringLiteral(R"(size="custom" width="241.3" height="93.1" orientation="landscape" marginLeft="0"
                          marginTop="2.5" marginRight="7" marginBottom="8" allRows="1000" copies="99")"),
        QStringLiteral(R"(
<Band kind="ReportTitle" height="20">
  <Text name="T" x="-1.5" y="2" width="50" height="6" font="黑体" size="14.5" bold="true" italic="1" underline="true"
        align="justify" valign="bottom" wrap="true" stretch="true" format="¥#,##0.00" padding="0" color="#ff0000"
        border="top,right" borderWidth="0.35" borderColor="#00ff00" fill="#eeeeee">  前后空格 &lt;a&gt; &amp; "引号"
第二行</Text>
  <Text x="0" y="0" width="1" height="1"/>
  <Line x1="0" y1="19" x2="100" y2="0" width="0.5" color="#0000ff" stretch="true"/>
  <Frame x="0" y="0" width="100" height="20" border="none" fill="#123456"/>
  <Frame x="0" y="0" width="10" height="20" border="left"/>
  <Image x="0" y="0" width="10" height="10" file="logo.png" keepAspect="false"/>
  <Image name="Picture1" x="0" y="0" width="10" height="10"/>
  <Barcode x="0" y="0" width="20" height="20" type="qr" data='[SQL_ZB."DJBH"] &amp; "x"' level="h" showText="true"/>
  <Barcode x="0" y="0" width="20" height="20" type="codabar" data="A123B" showText="false" font="宋体" size="10" bold="true"/>
</Band>
<Band kind="PageFooter" height="0"/>
<Band kind="MasterData" dataset="SQL_MX" height="6"/>
<Group by='[SQL_MX."LB"]'>
  <Band kind="GroupFooter" height="5"/>
</Group>
<Group by="[X]"><Band kind="GroupHeader" height="4"/></Group>)"));
    const QByteArray bytes = tpl.toBytes();
    const ReportTemplate back = ReportTemplate::fromBytes(bytes, QStringLiteral("x.frf"));
    EXPECT_TRUE(back == tpl) << bytes.toStdString();
    EXPECT_EQ(back.bands[0].objects[0].text, tpl.bands[0].objects[0].text);
    // Entities are decoded by now, and the two leading spaces and the line break must not have
    // been trimmed or folded.
    EXPECT_TRUE(back.bands[0].objects[0].text.startsWith(QStringLiteral("  前后空格 <a> & \"引号\"\n")));
    // Defaults are left out, the documented names written.
    EXPECT_FALSE(bytes.contains("keepAspect=\"true\""));
    // The markup had "codabar" and "qr"; the writer puts out the parser's spelling.
    EXPECT_TRUE(bytes.contains("type=\"Codabar\""));
    EXPECT_TRUE(bytes.contains("type=\"QR\""));

    // One flag on one nested object must be enough to break equality, or the round-trip checks
    // above would prove little.
    ReportTemplate changed = back;
    changed.bands[0].objects[1].style.bold = true;
    EXPECT_FALSE(changed == tpl);
    changed = back;
    changed.source = QStringLiteral("elsewhere.frf");
    EXPECT_TRUE(changed == tpl); // where it came from is no part of the template
}

TEST(TemplateWriter, SaveRefusesBoundsAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("单据.frf"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old bytes");
    old.close();

    const ReportTemplate good = testing::makeTemplate({}, QStringLiteral("<Band kind=\"Summary\" height=\"5\"/>"));
    // Each case has one value just outside its range: rows run from 0 to kMaxRowsPerPage, copies
    // from 1 to kMaxCopies.
    const struct
    {
        int allRows;
        int copies;
        const char *expected;
    } cases[] = {
        {kMaxRowsPerPage + 1, 1, "每页行数"}, {-1, 1, "每页行数"}, {0, 0, "打印份数"}, {0, kMaxCopies + 1, "打印份数"},
    };
    for (const auto &c : cases) {
        ReportTemplate bad = good;
        bad.allRows = c.allRows;
        bad.copies = c.copies;
        try {
            bad.saveFile(path);
            ADD_FAILURE() << "saved " << c.allRows << " rows, " << c.copies << " copies";
        } catch (const ReportError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.what();
        }
    }
    // A template that would not load again is not written either.
    ReportTemplate noDataset = good;
    noDataset.bands.push_back(Band{BandKind::MasterData, 5, {}, {}});
    EXPECT_THROW(noDataset.saveFile(path), ReportError);

    // Five saves have been refused by now, and the first content must still be there.
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old bytes"));
    kept.close();

    // The limits themselves are accepted, and a good save does replace the old file.
    ReportTemplate edge = good;
    edge.allRows = kMaxRowsPerPage;
    edge.copies = kMaxCopies;
    edge.saveFile(path);
    EXPECT_TRUE(ReportTemplate::fromFile(path) == edge);
}

TEST(TemplateWriter, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const ReportTemplate tpl = testing::makeTemplate({}, QStringLiteral("<Band kind=\"Summary\" height=\"5\"/>"));

    // A parent that is a file.
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // No file can be created below a regular file, so the file system refuses, and that has to
    // reach the caller as a ReportError.
    EXPECT_THROW(tpl.saveFile(plain + QStringLiteral("/x.frf")), ReportError);

    // A folder that cannot be written (root ignores the mode, so only then).
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QString path = locked + QStringLiteral("/x.frf");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // Mode 0555 forbids adding, renaming or removing entries, yet x.frf itself stays writable by
    // its owner. Overwriting it in place would therefore succeed and end in the ADD_FAILURE below;
    // the save fails here only if it needs a new entry in the folder. The mode is set back at the
    // end so that QTemporaryDir can delete the content.
    ASSERT_EQ(::chmod(locked.toLocal8Bit().constData(), 0555), 0);
    if (::geteuid() != 0) {
        try {
            tpl.saveFile(path);
            ADD_FAILURE() << "wrote into a read-only folder";
        } catch (const ReportError &e) {
            EXPECT_TRUE(e.message().contains(path)) << e.what();
        }
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("old"));
    }
    ::chmod(locked.toLocal8Bit().constData(), 0755);
}

} // namespace
} // namespace lumora::report
