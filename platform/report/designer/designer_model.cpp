/*
 * Holds a report template while it is edited, with its selection, undo and redo steps and
 * clipboard. Apart from undo() and redo(), changes to the template run through edit(), which
 * applies them to a copy, drops them if nothing differs, and otherwise stores the old template
 * with the selection as an undo step. Objects are addressed by band and index rather than by
 * pointer, so the same reference can be looked up in the live template and in the copy. Methods
 * that check their input do so before calling edit(), so a ReportError leaves the template as it
 * was.
 */
#include "platform/report/designer/designer_model.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace lumora::report::designer {

namespace {

using K = ObjectKind;

// Ties a property to the kinds of object that have it. appliesTo() reads this table, and both
// propertyValue() and setProperty() obey its answer.
struct Applies
{
    Property property;
    std::initializer_list<ObjectKind> kinds;
};

// A property missing from this table applies to no object at all. A new property needs a row here,
// an entry in properties(), and a case in the switches of propertyValue() and setProperty().
const Applies kApplies[] = {
    {Property::Name, {K::Text, K::Line, K::Frame, K::Image, K::Barcode}},
    {Property::X, {K::Text, K::Frame, K::Image, K::Barcode}},
    {Property::Y, {K::Text, K::Frame, K::Image, K::Barcode}},
    {Property::Width, {K::Text, K::Frame, K::Image, K::Barcode}},
    {Property::Height, {K::Text, K::Frame, K::Image, K::Barcode}},
    {Property::X1, {K::Line}},
    {Property::Y1, {K::Line}},
    {Property::X2, {K::Line}},
    {Property::Y2, {K::Line}},
    {Property::Text, {K::Text, K::Barcode}},
    {Property::Font, {K::Text, K::Barcode}},
    {Property::Size, {K::Text, K::Barcode}},
    {Property::Bold, {K::Text, K::Barcode}},
    {Property::Italic, {K::Text}},
    {Property::Underline, {K::Text}},
    {Property::Align, {K::Text}},
    {Property::VAlign, {K::Text}},
    {Property::Wrap, {K::Text}},
    {Property::Stretch, {K::Text, K::Line, K::Frame}},
    {Property::Format, {K::Text}},
    {Property::Padding, {K::Text}},
    {Property::BorderLeft, {K::Text, K::Frame}},
    {Property::BorderTop, {K::Text, K::Frame}},
    {Property::BorderRight, {K::Text, K::Frame}},
    {Property::BorderBottom, {K::Text, K::Frame}},
    {Property::PenWidth, {K::Text, K::Line, K::Frame}},
    {Property::BorderColor, {K::Text, K::Frame}},
    {Property::Fill, {K::Text, K::Frame}},
    {Property::Color, {K::Text, K::Line}},
    {Property::ImageFile, {K::Image}},
    {Property::ImageField, {K::Image}},
    {Property::KeepAspect, {K::Image}},
    {Property::BarcodeType, {K::Barcode}},
    {Property::ShowText, {K::Barcode}},
    {Property::Level, {K::Barcode}},
};

// The order matters: alignName() picks entries by position, and setProperty() uses the index found
// here to pick the matching Qt flag. The entries must stay lower case, because setProperty()
// lowers its input before searching.
const QStringList kAligns = {QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right"),
                             QStringLiteral("justify")};
// Bound by position to valignName() and to the flag array in setProperty(), like the list above.
const QStringList kVAligns = {QStringLiteral("top"), QStringLiteral("middle"), QStringLiteral("bottom")};

// Maps the horizontal half of the alignment to the word used as the property's value.
QString alignName(Qt::Alignment a)
{
    // The flags also carry the vertical part, which would spoil the comparisons below if left in.
    const Qt::Alignment h = a & Qt::AlignHorizontal_Mask;
    if (h == Qt::AlignHCenter)
        return kAligns[1];
    if (h == Qt::AlignRight)
        return kAligns[2];
    if (h == Qt::AlignJustify)
        return kAligns[3];
    // Left is the fallback, so an alignment without any horizontal flag reads as left too.
    return kAligns[0];
}

// The vertical counterpart of alignName(), with the middle as its fallback instead of the first
// entry.
QString valignName(Qt::Alignment a)
{
    const Qt::Alignment v = a & Qt::AlignVertical_Mask;
    if (v == Qt::AlignTop)
        return kVAligns[0];
    if (v == Qt::AlignBottom)
        return kVAligns[2];
    // Reached for AlignVCenter and also when no vertical flag is set.
    return kVAligns[1];
}

// Rounds to hundredths, so 12.344 becomes 12.34. Coordinates pass through here even when the grid
// is off, which keeps floating-point noise out of the comparison in edit().
double round2(double v)
{
    const double r = std::round(v * 100) / 100;
    // Rounding -0.001 gives negative zero, which equals 0 but can be printed as -0; this returns
    // the plain zero.
    return r == 0 ? 0 : r;
}

// Converts a value for a property that may be zero but not negative. Text that is not a number
// fails with the same message as a negative number; "what" is the caption shown to the user.
double nonNegative(const QVariant &value, const QString &what)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || v < 0)
        throw ReportError(QStringLiteral("%1不能小于0").arg(what));
    return v;
}

// Like nonNegative() but for coordinates, where a negative number is accepted and only an
// unreadable one is refused.
double anyNumber(const QVariant &value, const QString &what)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        throw ReportError(QStringLiteral("%1不是有效的数值").arg(what));
    return v;
}

// A file keeps only "\n" (XML reads "\r" as one), so the model does too.
QString lineBreaks(QString text)
{
    // The pair has to go first. Replacing single "\r" characters first would turn "\r\n" into two
    // line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Strips trailing digits so that a new number can be added: "Text12" gives "Text". A name made of
// digits alone, such as "42", leaves nothing and falls back to "Object".
QString stemOf(const QString &name)
{
    QString stem = name;
    while (!stem.isEmpty() && stem.back().isDigit())
        stem.chop(1);
    return stem.isEmpty() ? QStringLiteral("Object") : stem;
}

} // namespace

// Describes the properties for display: caption, value type and, for choices, the accepted values
// followed by their labels. Labels belong to values by position, so both lists must keep the same
// order; the barcode types and error correction levels have no labels.
const std::vector<PropertyInfo> &properties()
{
    // Built on the first call, which must come after kAligns and kVAligns are constructed, so this
    // must not be called from another file's static initialiser.
    static const std::vector<PropertyInfo> list = {
        {Property::Name, "名称", PropertyType::Text, {}},
        {Property::X, "左(mm)", PropertyType::Number, {}},
        {Property::Y, "上(mm)", PropertyType::Number, {}},
        {Property::Width, "宽(mm)", PropertyType::Number, {}},
        {Property::Height, "高(mm)", PropertyType::Number, {}},
        {Property::X1, "起点X(mm)", PropertyType::Number, {}},
        {Property::Y1, "起点Y(mm)", PropertyType::Number, {}},
        {Property::X2, "终点X(mm)", PropertyType::Number, {}},
        {Property::Y2, "终点Y(mm)", PropertyType::Number, {}},
        {Property::Text, "内容", PropertyType::Text, {}},
        {Property::Font, "字体", PropertyType::Text, {}},
        {Property::Size, "字号", PropertyType::Number, {}},
        {Property::Bold, "粗体", PropertyType::Flag, {}},
        {Property::Italic, "斜体", PropertyType::Flag, {}},
        {Property::Underline, "下划线", PropertyType::Flag, {}},
        {Property::Align, "水平对齐", PropertyType::Choice, kAligns,
         {QStringLiteral("左对齐"), QStringLiteral("居中"), QStringLiteral("右对齐"), QStringLiteral("两端对齐")}},
        {Property::VAlign, "垂直对齐", PropertyType::Choice, kVAligns,
         {QStringLiteral("顶端"), QStringLiteral("居中"), QStringLiteral("底端")}},
        {Property::Wrap, "自动换行", PropertyType::Flag, {}},
        {Property::Stretch, "随内容伸展", PropertyType::Flag, {}},
        {Property::Format, "显示格式", PropertyType::Text, {}},
        {Property::Padding, "内边距(mm)", PropertyType::Number, {}},
        {Property::BorderLeft, "左边框", PropertyType::Flag, {}},
        {Property::BorderTop, "上边框", PropertyType::Flag, {}},
        {Property::BorderRight, "右边框", PropertyType::Flag, {}},
        {Property::BorderBottom, "下边框", PropertyType::Flag, {}},
        {Property::PenWidth, "线宽(mm)", PropertyType::Number, {}},
        {Property::BorderColor, "边框颜色", PropertyType::Colour, {}},
        {Property::Fill, "填充颜色", PropertyType::Colour, {}},
        {Property::Color, "颜色", PropertyType::Colour, {}},
        {Property::ImageFile, "图片文件", PropertyType::Text, {}},
        {Property::ImageField, "图片字段", PropertyType::Text, {}},
        {Property::KeepAspect, "保持比例", PropertyType::Flag, {}},
        {Property::BarcodeType, "条码类型", PropertyType::Choice, barcodeTypes()},
        {Property::ShowText, "显示文字", PropertyType::Flag, {}},
        {Property::Level, "纠错级别", PropertyType::Choice,
         {QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("Q"), QStringLiteral("H")}, {}},
    };
    return list;
}

// Searches the list one by one, which is cheap at this size.
const PropertyInfo &propertyInfo(Property property)
{
    for (const PropertyInfo &info : properties())
        if (info.property == property)
            return info;
    // A reference has to refer to something, so a property without an entry gets the first one,
    // Name, instead of an error.
    return properties().front();
}

// Decides whether a kind of object has the property. A false answer makes propertyValue() return
// an invalid QVariant and makes setProperty() pass the object over.
bool appliesTo(Property property, ObjectKind kind)
{
    // The first row for a property settles the answer, so the kinds of one property must stand
    // together in a single row.
    for (const Applies &a : kApplies)
        if (a.property == property)
            return std::find(a.kinds.begin(), a.kinds.end(), kind) != a.kinds.end();
    return false;
}

// Takes over the template and treats it as saved, so a freshly built model is not dirty.
DesignerModel::DesignerModel(ReportTemplate tpl, QObject *parent) : QObject(parent), m_tpl(std::move(tpl))
{
    // The reference is what toBytes() writes, not the bytes of the file read. A file laid out
    // differently but holding the same template therefore does not count as changed.
    m_saved = m_tpl.toBytes();
}

// Compares content rather than counting edits, so undoing back to the saved state makes the model
// clean again. Each call serialises the whole template.
bool DesignerModel::isDirty() const
{
    return m_tpl.toBytes() != m_saved;
}

// To be called once the template has really been written, since isDirty() measures against this
// point from then on.
void DesignerModel::markSaved()
{
    m_saved = m_tpl.toBytes();
    // The template is the same, but the dirty state may have flipped, and listeners learn of that
    // through this signal.
    emit changed();
}

// The common path for changing the template. The callback receives a copy and must change only
// that; references into m_tpl obtained before the call must not be used after it, because the
// content is replaced.
void DesignerModel::edit(const std::function<void(ReportTemplate &)> &change)
{
    // Working on a copy means that a callback that throws leaves the template, the undo steps and
    // the redo steps untouched.
    ReportTemplate next = m_tpl;
    change(next);
    // A change without effect, such as setting a value to what it already was, leaves no undo
    // step, keeps the redo steps and sends no signal.
    if (next == m_tpl)
        return;
    // Outside a gesture each change gets its own step. Within one, only the first does: a drag
    // reporting twenty moves stores the template from before the first move, and one undo takes
    // back all twenty.
    if (!m_gesture || !m_gestureStepTaken) {
        m_undo.push_back({m_tpl, m_selection});
        // Becomes true only inside a gesture, so ordinary edits go on pushing steps.
        m_gestureStepTaken = m_gesture;
    }
    // The redo steps led on from the state being left and would overwrite this change if they were
    // replayed.
    m_redo.clear();
    m_tpl = std::move(next);
    emit changed();
}

// Starts grouping the edits that follow into one undo step, until endGesture(). Gestures do not
// nest: a second call starts a new step with the next edit.
void DesignerModel::beginGesture()
{
    m_gesture = true;
    m_gestureStepTaken = false;
}

// Closes the gesture and discards its undo step if the template is back to where it started.
void DesignerModel::endGesture()
{
    // A drag that ended where it began leaves no step behind.
    if (m_gesture && m_gestureStepTaken && !m_undo.empty() && m_undo.back().tpl == m_tpl)
        m_undo.pop_back();
    m_gesture = false;
    m_gestureStepTaken = false;
    // Sent even if the gesture changed nothing, so listeners can count on one signal at its end.
    emit changed();
}

// Swaps the current state with the newest undo step. Template and selection travel together,
// because references in the selection are indexes that only fit the template they were stored
// with.
void DesignerModel::undo()
{
    if (m_undo.empty())
        return;
    // The current state must be saved before the next lines overwrite it; redo() returns to it.
    m_redo.push_back({m_tpl, m_selection});
    m_tpl = std::move(m_undo.back().tpl);
    m_selection = std::move(m_undo.back().selection);
    m_undo.pop_back();
    // Both signals wait until template and selection are in place, so a listener does not see one
    // without the other.
    emit changed();
    emit selectionChanged();
}

// The mirror image of undo(): the current state goes to the undo steps, so the two can be
// alternated freely.
void DesignerModel::redo()
{
    if (m_redo.empty())
        return;
    m_undo.push_back({m_tpl, m_selection});
    m_tpl = std::move(m_redo.back().tpl);
    m_selection = std::move(m_redo.back().selection);
    m_redo.pop_back();
    emit changed();
    emit selectionChanged();
}

// ---- page ------------------------------------------------------------------------------

PageValues DesignerModel::pageValues() const
{
    return {m_tpl.title, m_tpl.page, m_tpl.allRows, m_tpl.copies};
}

// Checks the values as a whole before storing any of them, and makes a single undo step of the
// lot. The paper name is brought to its listed spelling and its size is filled in.
void DesignerModel::setPageValues(const PageValues &values)
{
    // Zero is allowed here, unlike for the copies below, which start at one.
    if (values.allRows < 0 || values.allRows > kMaxRowsPerPage)
        throw ReportError(QStringLiteral("每页行数必须在0到%1之间").arg(kMaxRowsPerPage));
    if (values.copies < 1 || values.copies > kMaxCopies)
        throw ReportError(QStringLiteral("打印份数必须在1到%1之间").arg(kMaxCopies));
    PageSetup page = values.page;
    // Custom paper keeps the size the caller gave, which therefore has to be positive. For named
    // paper the caller's size is ignored and looked up instead.
    if (page.sizeName.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0) {
        page.sizeName = QStringLiteral("Custom");
        if (page.portraitSize.width() <= 0 || page.portraitSize.height() <= 0)
            throw ReportError(QStringLiteral("纸张尺寸必须大于0"));
    } else {
        const std::optional<QSizeF> size = namedPaperSize(page.sizeName);
        if (!size)
            throw ReportError(QStringLiteral("未知的纸张 %1").arg(page.sizeName));
        // The name is compared without regard to case but stored in the list's spelling, so two
        // spellings of one paper do not count as different templates.
        for (const QString &name : paperSizeNames())
            if (name.compare(page.sizeName, Qt::CaseInsensitive) == 0)
                page.sizeName = name;
        page.portraitSize = *size;
    }
    for (double m : {page.marginLeft, page.marginTop, page.marginRight, page.marginBottom})
        if (m < 0)
            throw ReportError(QStringLiteral("页边距不能小于0"));
    const QSizeF paper = page.paperSize();
    // Margins that add up to exactly the paper size are refused too, as they leave no room for
    // content: 100 and 110 on paper 210 wide fail, 100 and 109 pass.
    if (page.marginLeft + page.marginRight >= paper.width() || page.marginTop + page.marginBottom >= paper.height())
        throw ReportError(QStringLiteral("页边距超出了纸张"));
    edit([&](ReportTemplate &tpl) {
        tpl.title = values.title;
        tpl.page = page;
        tpl.allRows = values.allRows;
        tpl.copies = values.copies;
    });
}

// ---- bands -----------------------------------------------------------------------------

std::vector<BandRef> DesignerModel::bands() const
{
    // Lists the existing bands from the top of the report to its bottom. With two groups that have
    // both bands, the middle reads header 0, header 1, master data, footer 1, footer 0.
    std::vector<BandRef> out;
    auto outside = [&](BandKind kind) {
        if (m_tpl.band(kind))
            out.push_back({-1, kind});
    };
    outside(BandKind::ReportTitle);
    outside(BandKind::PageHeader);
    outside(BandKind::ColumnHeader);
    for (int g = 0; g < int(m_tpl.groups.size()); ++g)
        if (m_tpl.groups[g].header)
            out.push_back({g, BandKind::GroupHeader});
    outside(BandKind::MasterData);
    // Footers run backwards because groups nest: the innermost group, which has the highest index,
    // closes first.
    for (int g = int(m_tpl.groups.size()) - 1; g >= 0; --g)
        if (m_tpl.groups[g].footer)
            out.push_back({g, BandKind::GroupFooter});
    outside(BandKind::Summary);
    outside(BandKind::PageFooter);
    return out;
}

// Finds a band in the template passed in, not in m_tpl, so edit callbacks can use it on their
// copy. Returns null when the band does not exist; the pointer lasts only until the band lists
// change.
Band *DesignerModel::mutableBand(ReportTemplate &tpl, BandRef ref) const
{
    // A negative group means a band outside the groups, which is identified by its kind alone.
    // That works because addBand() refuses a second band of the same kind.
    if (ref.group < 0) {
        for (Band &b : tpl.bands)
            if (b.kind == ref.kind)
                return &b;
        return nullptr;
    }
    if (ref.group >= int(tpl.groups.size()))
        return nullptr;
    Group &g = tpl.groups[ref.group];
    // Any kind other than GroupHeader selects the footer, so callers should pass one of the two
    // group kinds.
    std::optional<Band> &slot = ref.kind == BandKind::GroupHeader ? g.header : g.footer;
    return slot ? &*slot : nullptr;
}

const Band *DesignerModel::band(BandRef ref) const
{
    // The cast lets one lookup serve both cases. Nothing is written through it, and the result is
    // const again.
    return mutableBand(const_cast<ReportTemplate &>(m_tpl), ref);
}

// Adds a band outside the groups, each kind at most once. The dataset matters for master data only
// and is ignored for the others.
BandRef DesignerModel::addBand(BandKind kind, const QString &dataset)
{
    if (kind == BandKind::GroupHeader || kind == BandKind::GroupFooter)
        throw ReportError(QStringLiteral("分组的区域请用“分组”添加"));
    if (m_tpl.band(kind))
        throw ReportError(QStringLiteral("已经有区域 %1").arg(bandKindName(kind)));
    if (kind == BandKind::MasterData && dataset.trimmed().isEmpty())
        throw ReportError(QStringLiteral("数据区域需要数据集"));
    edit([&](ReportTemplate &tpl) {
        Band b;
        b.kind = kind;
        b.height = 10;
        if (kind == BandKind::MasterData)
            b.dataset = dataset.trimmed();
        tpl.bands.push_back(std::move(b));
    });
    return {-1, kind};
}

// Removes a band with its objects; a reference to a band that does not exist is ignored.
void DesignerModel::removeBand(BandRef ref)
{
    if (!band(ref))
        return;
    // The counterpart of the check in addGroup(): groups exist only together with a master data
    // band.
    if (ref.group < 0 && ref.kind == BandKind::MasterData && !m_tpl.groups.empty())
        throw ReportError(QStringLiteral("分组需要数据区域，请先删除分组"));
    const std::vector<ObjectRef> before = m_selection;
    // Objects of this band leave the selection before the edit, because edit() sends changed() and
    // a listener would otherwise find selected objects that are gone.
    m_selection.erase(std::remove_if(m_selection.begin(), m_selection.end(),
                                     [&](const ObjectRef &o) { return o.band == ref; }),
                      m_selection.end());
    edit([&](ReportTemplate &tpl) {
        if (ref.group < 0) {
            tpl.bands.erase(std::remove_if(tpl.bands.begin(), tpl.bands.end(),
                                           [&](const Band &b) { return b.kind == ref.kind; }),
                            tpl.bands.end());
        } else {
            Group &g = tpl.groups[ref.group];
            (ref.kind == BandKind::GroupHeader ? g.header : g.footer).reset();
        }
    });
    // The step was stored with the selection already thinned out. Putting the full one back lets
    // undo return the band with its objects selected. The band was found above, so the edit did
    // change the template.
    m_undo.back().selection = before;
    emit selectionChanged();
}

void DesignerModel::setBandHeight(BandRef ref, double height, bool noSnap)
{
    // With a grid of 2, a height of 7.3 becomes 8. A negative height, as from dragging the edge
    // above the band's top, ends at 0.
    const double h = std::max(0.0, snap(height, noSnap));
    edit([&](ReportTemplate &tpl) {
        if (Band *b = mutableBand(tpl, ref))
            b->height = h;
    });
}

// Without a master data band the callback changes nothing, so the call passes without an undo
// step.
void DesignerModel::setMasterDataset(const QString &dataset)
{
    if (dataset.trimmed().isEmpty())
        throw ReportError(QStringLiteral("数据区域需要数据集"));
    edit([&](ReportTemplate &tpl) {
        if (Band *b = mutableBand(tpl, {-1, BandKind::MasterData}))
            b->dataset = dataset.trimmed();
    });
}

// Appends a group with both a header and a footer and returns its index. Being last, it becomes
// the innermost group.
int DesignerModel::addGroup(const QString &by)
{
    if (!m_tpl.band(BandKind::MasterData))
        throw ReportError(QStringLiteral("分组需要数据区域"));
    if (by.trimmed().isEmpty())
        throw ReportError(QStringLiteral("请输入分组条件"));
    edit([&](ReportTemplate &tpl) {
        Group g;
        g.by = by.trimmed();
        g.header = Band{BandKind::GroupHeader, 6, {}, {}};
        g.footer = Band{BandKind::GroupFooter, 6, {}, {}};
        tpl.groups.push_back(std::move(g));
    });
    return int(m_tpl.groups.size()) - 1;
}

// Gives an existing group a header or footer it lacks, for instance after removeBand() took it
// away.
BandRef DesignerModel::addGroupBand(int group, BandKind kind)
{
    if (group < 0 || group >= int(m_tpl.groups.size()))
        throw ReportError(QStringLiteral("没有这个分组"));
    if (kind != BandKind::GroupHeader && kind != BandKind::GroupFooter)
        throw ReportError(QStringLiteral("分组只有分组头和分组尾"));
    const BandRef ref{group, kind};
    if (band(ref))
        throw ReportError(QStringLiteral("这个分组已经有 %1").arg(bandKindName(kind)));
    edit([&](ReportTemplate &tpl) {
        Group &g = tpl.groups[group];
        (kind == BandKind::GroupHeader ? g.header : g.footer) = Band{kind, 6, {}, {}};
    });
    return ref;
}

// An index out of range leaves the copy unchanged, so edit() drops the call silently; an empty
// condition is reported instead.
void DesignerModel::setGroupBy(int group, const QString &by)
{
    if (by.trimmed().isEmpty())
        throw ReportError(QStringLiteral("请输入分组条件"));
    edit([&](ReportTemplate &tpl) {
        if (group >= 0 && group < int(tpl.groups.size()))
            tpl.groups[group].by = by.trimmed();
    });
}

// Drops the group with its header, footer and their objects. Later groups move down by one, so
// band references to them held elsewhere must be renewed.
void DesignerModel::removeGroup(int group)
{
    if (group < 0 || group >= int(m_tpl.groups.size()))
        return;
    // Selected objects of later groups would point at the wrong group afterwards.
    m_selection.clear();
    edit([&](ReportTemplate &tpl) { tpl.groups.erase(tpl.groups.begin() + group); });
    emit selectionChanged();
}

// ---- objects ---------------------------------------------------------------------------

const ReportObject *DesignerModel::object(ObjectRef ref) const
{
    // Both the band and the index may be stale, so either one failing gives null. Callers use this
    // as the test of whether a reference still points to something.
    const Band *b = band(ref.band);
    if (!b || ref.index < 0 || ref.index >= int(b->objects.size()))
        return nullptr;
    return &b->objects[ref.index];
}

// Finds a name no object in the template bears, ignoring case. A free stem without a trailing
// digit is used as it is: the first text is "Text", the next "Text1". An empty stem gives
// "Object1".
QString DesignerModel::uniqueName(const QString &stem) const
{
    QSet<QString> used;
    auto collect = [&](const Band &b) {
        for (const ReportObject &o : b.objects)
            used.insert(o.name.toLower());
    };
    for (const Band &b : m_tpl.bands)
        collect(b);
    // Group bands are stored apart from the others, so they need a pass of their own.
    for (const Group &g : m_tpl.groups) {
        if (g.header)
            collect(*g.header);
        if (g.footer)
            collect(*g.footer);
    }
    if (!stem.isEmpty() && !used.contains(stem.toLower()) && !stem.back().isDigit())
        return stem;
    // A stem ending in a digit is renumbered from 1 even if it is free: "Total2" becomes "Total1"
    // when that is not taken.
    const QString base = stemOf(stem);
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!used.contains(name.toLower()))
            return name;
    }
}

QPointF DesignerModel::snapPoint(QPointF p) const
{
    return {snap(p.x()), snap(p.y())};
}

// The last step of the insert methods: appends the object to the band, selects it and returns its
// reference. Throws when the band does not exist.
ObjectRef DesignerModel::insertObject(BandRef bandRef, ReportObject object)
{
    if (!band(bandRef))
        throw ReportError(QStringLiteral("请先选择一个区域"));
    // The object is appended, so the present count is the index it will have.
    ObjectRef ref{bandRef, int(band(bandRef)->objects.size())};
    const std::vector<ObjectRef> before = m_selection;
    // Set ahead of the edit so that listeners to changed() already find the new object selected;
    // the handler below takes it back if the edit fails.
    m_selection = {ref};
    try {
        // The band was found above and the copy has the same bands, so the pointer is not null
        // here.
        edit([&](ReportTemplate &tpl) { mutableBand(tpl, bandRef)->objects.push_back(object); });
    } catch (...) {
        m_selection = before;
        throw;
    }
    // The step restores the old selection on undo.
    if (!m_undo.empty())
        m_undo.back().selection = before;
    emit selectionChanged();
    return ref;
}

// Suggests a position at the band's top, to the right of what is already there, for an object of
// the given width.
QPointF DesignerModel::freePlace(BandRef bandRef, double width) const
{
    const Band *b = band(bandRef);
    double right = 0;
    if (b)
        for (const ReportObject &o : b->objects)
            right = std::max(right, o.rect.right());
    // Rounded up rather than to the nearest step, so the new object does not overlap its
    // neighbour: with a grid of 1, a right edge of 30.2 gives 31.
    right = std::ceil(right / m_grid) * m_grid;
    // An object that would pass the content width starts again at the left edge, even if others
    // are there. With a content width of 190, a place at 170 does not fit a width of 30.
    if (right + width > m_tpl.page.contentWidth())
        right = 0;
    return {right, 0};
}

QString DesignerModel::fieldExpression(const QString &dataset, const QString &field)
{
    // The form with both arguments in one arg() call fills the two places in a single pass, so a
    // "%2" inside the dataset name is not replaced. SQL_MX and NAME give SQL_MX."NAME", without
    // the brackets, so the result can be nested in a function.
    return QStringLiteral("%1.\"%2\"").arg(dataset, field);
}

QString DesignerModel::sumExpression(const QString &dataset, const QString &field)
{
    return QStringLiteral("SUM(%1)").arg(fieldExpression(dataset, field));
}

QString DesignerModel::countExpression(const QString &dataset, const QString &field)
{
    return QStringLiteral("COUNT(%1)").arg(fieldExpression(dataset, field));
}

// Places plain text in a box of 30 by 6 mm. Only the position follows the grid, not the size.
ObjectRef DesignerModel::insertText(BandRef band, QPointF pos, const QString &text)
{
    ReportObject o;
    o.kind = ObjectKind::Text;
    o.name = uniqueName(QStringLiteral("Text"));
    o.rect = QRectF(snapPoint(pos), QSizeF(30, 6));
    o.text = lineBreaks(text);
    return insertObject(band, std::move(o));
}

// The object takes its name from the field and its text is the bracketed expression, such as
// [SQL_MX."NAME"].
ObjectRef DesignerModel::insertField(BandRef band, QPointF pos, const QString &dataset, const QString &field)
{
    ReportObject o;
    o.kind = ObjectKind::Text;
    o.name = uniqueName(field);
    o.rect = QRectF(snapPoint(pos), QSizeF(30, 6));
    o.text = QLatin1Char('[') + fieldExpression(dataset, field) + QLatin1Char(']');
    return insertObject(band, std::move(o));
}

// Adds the brackets itself, so the expression has to come without them, as sumExpression() and
// countExpression() return it.
ObjectRef DesignerModel::insertExpression(BandRef band, QPointF pos, const QString &expression)
{
    ReportObject o;
    o.kind = ObjectKind::Text;
    o.name = uniqueName(QStringLiteral("Expr"));
    o.rect = QRectF(snapPoint(pos), QSizeF(30, 6));
    o.text = QLatin1Char('[') + expression + QLatin1Char(']');
    return insertObject(band, std::move(o));
}

ObjectRef DesignerModel::insertLine(BandRef band, QPointF pos)
{
    ReportObject o;
    o.kind = ObjectKind::Line;
    o.name = uniqueName(QStringLiteral("Line"));
    const QPointF p = snapPoint(pos);
    o.line = QLineF(p, p + QPointF(50, 0));
    // The box is derived from the end points, and normalising keeps its size from being negative
    // whichever way the line runs. Code that looks at boxes, such as objectsIn() and freePlace(),
    // relies on this.
    o.rect = QRectF(o.line.p1(), o.line.p2()).normalized();
    return insertObject(band, std::move(o));
}

ObjectRef DesignerModel::insertFrame(BandRef band, QPointF pos)
{
    ReportObject o;
    o.kind = ObjectKind::Frame;
    o.name = uniqueName(QStringLiteral("Frame"));
    o.rect = QRectF(snapPoint(pos), QSizeF(30, 10));
    o.borders = Borders::all();
    return insertObject(band, std::move(o));
}

// An image has one source. If both are given, the file wins and the field is dropped.
ObjectRef DesignerModel::insertImage(BandRef band, QPointF pos, const QString &file, const QString &field)
{
    ReportObject o;
    o.kind = ObjectKind::Image;
    o.name = uniqueName(QStringLiteral("Picture"));
    o.rect = QRectF(snapPoint(pos), QSizeF(30, 20));
    o.imageFile = file.trimmed();
    o.imageField = o.imageFile.isEmpty() ? field.trimmed() : QString();
    return insertObject(band, std::move(o));
}

// Accepts the type in any case but only if barcodeTypes() lists it, and throws before anything is
// inserted otherwise.
ObjectRef DesignerModel::insertBarcode(BandRef band, QPointF pos, const QString &type, const QString &data)
{
    const QString upper = type.trimmed().toUpper();
    bool known = false;
    for (const QString &t : barcodeTypes())
        known = known || t.toUpper() == upper;
    if (!known)
        throw ReportError(QStringLiteral("未知的条码类型 %1").arg(type));
    ReportObject o;
    o.kind = ObjectKind::Barcode;
    o.name = uniqueName(QStringLiteral("Barcode"));
    const bool qr = upper == QLatin1String("QR");
    // A QR code is square and starts without text beside it; the other types start wide and low,
    // with their text shown.
    o.rect = QRectF(snapPoint(pos), qr ? QSizeF(20, 20) : QSizeF(40, 12));
    o.symbology = upper;
    o.text = data;
    o.style.fontName = QStringLiteral("Arial");
    o.style.size = 8;
    o.style.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    o.showText = !qr;
    return insertObject(band, std::move(o));
}

// ---- selection -------------------------------------------------------------------------

bool DesignerModel::isSelected(ObjectRef ref) const
{
    return std::find(m_selection.begin(), m_selection.end(), ref) != m_selection.end();
}

// A reference to nothing is ignored and leaves the selection alone, even when it was meant to
// replace it.
void DesignerModel::select(ObjectRef ref, bool add)
{
    if (!object(ref))
        return;
    if (!add)
        m_selection.clear();
    // Selecting an object twice would make moves and deletions act on it twice.
    if (!isSelected(ref))
        m_selection.push_back(ref);
    emit selectionChanged();
}

// Deselecting needs no check that the object exists, while selecting does.
void DesignerModel::toggle(ObjectRef ref)
{
    if (isSelected(ref))
        m_selection.erase(std::find(m_selection.begin(), m_selection.end(), ref));
    else if (object(ref))
        m_selection.push_back(ref);
    emit selectionChanged();
}

// Replaces the whole selection, silently leaving out references that point to no object.
void DesignerModel::setSelection(std::vector<ObjectRef> refs)
{
    refs.erase(std::remove_if(refs.begin(), refs.end(), [this](const ObjectRef &r) { return !object(r); }), refs.end());
    m_selection = std::move(refs);
    emit selectionChanged();
}

void DesignerModel::clearSelection()
{
    // No signal when there was nothing to clear, which spares listeners needless work.
    if (m_selection.empty())
        return;
    m_selection.clear();
    emit selectionChanged();
}

// Returns the objects the rectangle touches; they need not lie wholly inside. Within one band the
// indexes come out in ascending order.
std::vector<ObjectRef> DesignerModel::objectsIn(BandRef bandRef, const QRectF &rect) const
{
    std::vector<ObjectRef> out;
    const Band *b = band(bandRef);
    if (!b)
        return out;
    // A rectangle dragged up or to the left has a negative size, which is turned round first.
    const QRectF r = rect.normalized();
    for (int i = 0; i < int(b->objects.size()); ++i) {
        QRectF box = b->objects[i].rect;
        // A straight line has no area; give it some so a rubber band can catch it.
        box = box.adjusted(-0.1, -0.1, 0.1, 0.1);
        if (r.intersects(box))
            out.push_back({bandRef, i});
    }
    return out;
}

// ---- geometry --------------------------------------------------------------------------

void DesignerModel::setGridStep(double mm)
{
    // Comparing for equality works because these four values are exact in binary. The check also
    // keeps zero out of the divisions in snap() and freePlace().
    if (mm != 0.5 && mm != 1 && mm != 2 && mm != 5)
        throw ReportError(QStringLiteral("网格只能是0.5、1、2或5毫米"));
    m_grid = mm;
}

// Moves a value to the nearest grid line: with a grid of 5, 17 becomes 15 and 18 becomes 20. With
// noSnap it is still rounded to hundredths.
double DesignerModel::snap(double value, bool noSnap) const
{
    if (noSnap)
        return round2(value);
    return round2(std::round(value / m_grid) * m_grid);
}

// Moves the selected objects by the given distance. An axis with a distance of zero is left alone,
// so moving sideways does not pull an object's off-grid height to the grid.
void DesignerModel::moveSelection(double dx, double dy, bool noSnap)
{
    const std::vector<ObjectRef> refs = m_selection;
    edit([&](ReportTemplate &tpl) {
        for (const ObjectRef &ref : refs) {
            Band *b = mutableBand(tpl, ref.band);
            if (!b || ref.index >= int(b->objects.size()))
                continue;
            ReportObject &o = b->objects[ref.index];
            if (o.kind == ObjectKind::Line) {
                // Only the start point is snapped. The line then moves as a whole, which keeps its
                // length and slope: with a grid of 5, a line from x 12 to 32 moved by 5 runs from
                // 15 to 35.
                const QPointF p1(dx != 0 ? snap(o.line.x1() + dx, noSnap) : o.line.x1(),
                                 dy != 0 ? snap(o.line.y1() + dy, noSnap) : o.line.y1());
                o.line.translate(p1 - o.line.p1());
                o.line = QLineF(round2(o.line.x1()), round2(o.line.y1()), round2(o.line.x2()), round2(o.line.y2()));
                o.rect = QRectF(o.line.p1(), o.line.p2()).normalized();
            } else {
                o.rect.moveTo(dx != 0 ? snap(o.rect.x() + dx, noSnap) : o.rect.x(),
                              dy != 0 ? snap(o.rect.y() + dy, noSnap) : o.rect.y());
            }
        }
    });
}

// Changes the size with the top left corner fixed. For a line the end point moves instead, and no
// minimum applies, as its ends may lie anywhere.
void DesignerModel::resizeSelection(double dw, double dh, bool noSnap)
{
    const std::vector<ObjectRef> refs = m_selection;
    // Keeps a box from vanishing or turning inside out: with a grid of 1, narrowing a width of 3
    // by 5 gives 1, not -2.
    const double minimum = noSnap ? 0.1 : m_grid;
    edit([&](ReportTemplate &tpl) {
        for (const ObjectRef &ref : refs) {
            Band *b = mutableBand(tpl, ref.band);
            if (!b || ref.index >= int(b->objects.size()))
                continue;
            ReportObject &o = b->objects[ref.index];
            if (o.kind == ObjectKind::Line) {
                o.line.setP2(QPointF(dw != 0 ? snap(o.line.x2() + dw, noSnap) : o.line.x2(),
                                     dh != 0 ? snap(o.line.y2() + dh, noSnap) : o.line.y2()));
                o.rect = QRectF(o.line.p1(), o.line.p2()).normalized();
            } else {
                if (dw != 0)
                    o.rect.setWidth(std::max(minimum, snap(o.rect.width() + dw, noSnap)));
                if (dh != 0)
                    o.rect.setHeight(std::max(minimum, snap(o.rect.height() + dh, noSnap)));
            }
        }
    });
}

// Sets position and size of a single object whether it is selected or not, with the same minimum
// size as resizeSelection().
void DesignerModel::setGeometry(ObjectRef ref, const QRectF &rect, bool noSnap)
{
    const QRectF r(snap(rect.x(), noSnap), snap(rect.y(), noSnap), std::max(noSnap ? 0.1 : m_grid, snap(rect.width(), noSnap)),
                   std::max(noSnap ? 0.1 : m_grid, snap(rect.height(), noSnap)));
    edit([&](ReportTemplate &tpl) {
        Band *b = mutableBand(tpl, ref.band);
        if (!b || ref.index < 0 || ref.index >= int(b->objects.size()))
            return;
        ReportObject &o = b->objects[ref.index];
        if (o.kind == ObjectKind::Line) {
            // A line takes only the position: both ends shift by the same amount, so its box lands
            // on the new corner while length and direction stay. The size asked for is ignored.
            o.line.translate(r.topLeft() - o.rect.topLeft());
            o.rect = QRectF(o.line.p1(), o.line.p2()).normalized();
        } else {
            o.rect = r;
        }
    });
}

// ---- properties ------------------------------------------------------------------------

QVariant DesignerModel::propertyValue(ObjectRef ref, Property p) const
{
    const ReportObject *o = object(ref);
    if (!o || !appliesTo(p, o->kind))
        return {};
    switch (p) {
    case Property::Name: return o->name;
    case Property::X: return o->rect.x();
    case Property::Y: return o->rect.y();
    case Property::Width: return o->rect.width();
    case Property::Height: return o->rect.height();
    case Property::X1: return o->line.x1();
    case Property::Y1: return o->line.y1();
    case Property::X2: return o->line.x2();
    case Property::Y2: return o->line.y2();
    case Property::Text: return o->text;
    case Property::Font: return o->style.fontName;
    case Property::Size: return o->style.size;
    case Property::Bold: return o->style.bold;
    case Property::Italic: return o->style.italic;
    case Property::Underline: return o->style.underline;
    case Property::Align: return alignName(o->style.alignment);
    case Property::VAlign: return valignName(o->style.alignment);
    case Property::Wrap: return o->style.wrap;
    case Property::Stretch: return o->stretch;
    case Property::Format: return o->format;
    case Property::Padding: return o->style.padding;
    case Property::BorderLeft: return o->borders.left;
    case Property::BorderTop: return o->borders.top;
    case Property::BorderRight: return o->borders.right;
    case Property::BorderBottom: return o->borders.bottom;
    case Property::PenWidth: return o->penWidth;
    case Property::BorderColor: return o->penColor;
    case Property::Fill: return o->fill;
    // A line has no text, so its colour is that of its pen. setProperty() makes the same choice.
    case Property::Color: return o->kind == ObjectKind::Line ? o->penColor : o->style.color;
    case Property::ImageFile: return o->imageFile;
    case Property::ImageField: return o->imageField;
    case Property::KeepAspect: return o->keepAspect;
    // The type is stored in upper case, while the choices may be spelled otherwise. Returning the
    // listed spelling lets the value match an entry; an unlisted type is returned as stored.
    case Property::BarcodeType: {
        for (const QString &t : barcodeTypes())
            if (t.toUpper() == o->symbology.toUpper())
                return t;
        return o->symbology;
    }
    case Property::ShowText: return o->showText;
    case Property::Level: return o->qrLevel;
    }
    return {};
}

// Gives the value shared by the selected objects that have the property. An invalid result means
// either that none has it or that the values differ.
QVariant DesignerModel::commonValue(Property p) const
{
    QVariant common;
    for (const ObjectRef &ref : m_selection) {
        const QVariant v = propertyValue(ref, p);
        // Objects without the property do not count as differing: with a text and an image
        // selected, the font is that of the text.
        if (!v.isValid())
            continue;
        if (!common.isValid())
            common = v;
        else if (common != v)
            return {};
    }
    return common;
}

// Sets one property on the selected objects that have it, as a single undo step. The first switch
// only checks and may throw; the second stores and relies on those checks.
void DesignerModel::setProperty(Property p, const QVariant &value)
{
    const QString caption = QString::fromUtf8(propertyInfo(p).caption);
    // Check the value once, before anything changes.
    switch (p) {
    case Property::Width:
    case Property::Height:
    case Property::PenWidth:
    case Property::Padding:
        nonNegative(value, caption);
        break;
    case Property::Size:
        // Zero passes nonNegative() but makes no sense as a font size, so it is refused
        // separately.
        if (nonNegative(value, caption) <= 0)
            throw ReportError(QStringLiteral("字号必须大于0"));
        break;
    case Property::X:
    case Property::Y:
    case Property::X1:
    case Property::Y1:
    case Property::X2:
    case Property::Y2:
        anyNumber(value, caption);
        break;
    case Property::Font:
        if (value.toString().trimmed().isEmpty())
            throw ReportError(QStringLiteral("请输入字体"));
        break;
    case Property::Align:
    case Property::VAlign:
    case Property::BarcodeType:
    case Property::Level: {
        bool known = false;
        // Compared trimmed and without regard to case, in step with how the second switch
        // normalises the value before storing it.
        for (const QString &c : propertyInfo(p).choices)
            known = known || c.compare(value.toString().trimmed(), Qt::CaseInsensitive) == 0;
        if (!known)
            throw ReportError(QStringLiteral("%1不能是%2").arg(caption, value.toString()));
        break;
    }
    case Property::BorderColor:
    case Property::Color:
        if (!value.value<QColor>().isValid())
            throw ReportError(QStringLiteral("%1不是有效的颜色").arg(caption));
        break;
    // Flags, names, free text and the fill need no check. An invalid colour is therefore accepted
    // for the fill, unlike for the two colours above.
    default:
        break;
    }

    const std::vector<ObjectRef> refs = m_selection;
    edit([&](ReportTemplate &tpl) {
        for (const ObjectRef &ref : refs) {
            Band *b = mutableBand(tpl, ref.band);
            if (!b || ref.index >= int(b->objects.size()))
                continue;
            ReportObject &o = b->objects[ref.index];
            // Lets a mixed selection be edited together: the kinds without the property simply
            // stay as they are.
            if (!appliesTo(p, o.kind))
                continue;
            // Keeps the box in step with the line whenever an end point changes.
            auto setLine = [&](QLineF line) {
                o.line = line;
                o.rect = QRectF(line.p1(), line.p2()).normalized();
            };
            switch (p) {
            case Property::Name: o.name = value.toString().trimmed(); break;
            // moveLeft() shifts the box and keeps its width, whereas setLeft() would stretch it.
            // Values set here are rounded to hundredths but not pulled to the grid.
            case Property::X: o.rect.moveLeft(round2(value.toDouble())); break;
            case Property::Y: o.rect.moveTop(round2(value.toDouble())); break;
            case Property::Width: o.rect.setWidth(round2(value.toDouble())); break;
            case Property::Height: o.rect.setHeight(round2(value.toDouble())); break;
            case Property::X1: setLine(QLineF(round2(value.toDouble()), o.line.y1(), o.line.x2(), o.line.y2())); break;
            case Property::Y1: setLine(QLineF(o.line.x1(), round2(value.toDouble()), o.line.x2(), o.line.y2())); break;
            case Property::X2: setLine(QLineF(o.line.x1(), o.line.y1(), round2(value.toDouble()), o.line.y2())); break;
            case Property::Y2: setLine(QLineF(o.line.x1(), o.line.y1(), o.line.x2(), round2(value.toDouble()))); break;
            case Property::Text: o.text = lineBreaks(value.toString()); break;
            case Property::Font: o.style.fontName = value.toString().trimmed(); break;
            case Property::Size: o.style.size = value.toDouble(); break;
            case Property::Bold: o.style.bold = value.toBool(); break;
            case Property::Italic: o.style.italic = value.toBool(); break;
            case Property::Underline: o.style.underline = value.toBool(); break;
            case Property::Align: {
                // The check above accepted only words from this list, so the index is not
                // negative.
                const int i = kAligns.indexOf(value.toString().trimmed().toLower());
                const Qt::Alignment h[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
                // The other half of the flags is carried over, so setting the horizontal alignment
                // does not reset the vertical one.
                o.style.alignment = h[i] | (o.style.alignment & Qt::AlignVertical_Mask);
                break;
            }
            case Property::VAlign: {
                const int i = kVAligns.indexOf(value.toString().trimmed().toLower());
                const Qt::Alignment v[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
                o.style.alignment = v[i] | (o.style.alignment & Qt::AlignHorizontal_Mask);
                break;
            }
            case Property::Wrap: o.style.wrap = value.toBool(); break;
            case Property::Stretch: o.stretch = value.toBool(); break;
            case Property::Format: o.format = value.toString().trimmed(); break;
            case Property::Padding: o.style.padding = value.toDouble(); break;
            case Property::BorderLeft: o.borders.left = value.toBool(); break;
            case Property::BorderTop: o.borders.top = value.toBool(); break;
            case Property::BorderRight: o.borders.right = value.toBool(); break;
            case Property::BorderBottom: o.borders.bottom = value.toBool(); break;
            case Property::PenWidth: o.penWidth = value.toDouble(); break;
            case Property::BorderColor: o.penColor = value.value<QColor>(); break;
            case Property::Fill: o.fill = value.value<QColor>(); break;
            case Property::Color:
                (o.kind == ObjectKind::Line ? o.penColor : o.style.color) = value.value<QColor>();
                break;
            case Property::ImageFile:
                o.imageFile = value.toString().trimmed();
                // Keeps the rule of a single source: naming a file drops the field, and the other
                // way round below. Clearing one leaves the other alone.
                if (!o.imageFile.isEmpty())
                    o.imageField.clear();
                break;
            case Property::ImageField:
                o.imageField = value.toString().trimmed();
                if (!o.imageField.isEmpty())
                    o.imageFile.clear();
                break;
            case Property::KeepAspect: o.keepAspect = value.toBool(); break;
            case Property::BarcodeType: o.symbology = value.toString().trimmed().toUpper(); break;
            case Property::ShowText: o.showText = value.toBool(); break;
            case Property::Level: o.qrLevel = value.toString().trimmed().toUpper(); break;
            }
        }
    });
}

// Sets the text of one object regardless of the selection; a stale reference changes nothing and
// leaves no undo step.
void DesignerModel::setObjectText(ObjectRef ref, const QString &text)
{
    edit([&](ReportTemplate &tpl) {
        Band *b = mutableBand(tpl, ref.band);
        if (b && ref.index >= 0 && ref.index < int(b->objects.size()))
            b->objects[ref.index].text = lineBreaks(text);
    });
}

// ---- clipboard -------------------------------------------------------------------------

void DesignerModel::copy()
{
    // Copying with nothing selected keeps the earlier clipboard instead of emptying it.
    if (m_selection.empty())
        return;
    m_clipboard.clear();
    // The clipboard holds the objects themselves, not references, so later edits or deletions do
    // not affect it.
    for (const ObjectRef &ref : m_selection)
        if (const ReportObject *o = object(ref))
            m_clipboard.push_back(*o);
    // Remembered so that paste() can tell whether it goes back into the band the objects came
    // from.
    m_clipboardBand = m_selection.front().band;
}

// With nothing selected both steps do nothing, so the clipboard survives.
void DesignerModel::cut()
{
    copy();
    deleteSelection();
}

// Appends copies of the clipboard to the band and selects them. The clipboard stays filled, so it
// can be pasted again.
void DesignerModel::paste(BandRef bandRef)
{
    if (m_clipboard.empty())
        return;
    if (!band(bandRef))
        throw ReportError(QStringLiteral("请先选择一个区域"));
    // In the same band a copy would cover its original exactly, so it moves one grid step right
    // and down; in another band it keeps its position.
    const double shift = m_clipboardBand && *m_clipboardBand == bandRef ? m_grid : 0;
    std::vector<ReportObject> objects = m_clipboard;
    // Names given earlier in this paste. uniqueName() cannot know them, because it looks only at
    // the template and the copies are not in it yet.
    QSet<QString> taken;
    for (ReportObject &o : objects) {
        // A line carries end points as well as a box, and both must shift by the same amount.
        if (o.kind == ObjectKind::Line)
            o.line.translate(shift, shift);
        o.rect.translate(shift, shift);
        if (!o.name.isEmpty()) {
            // Names identify objects for the program; a pasted copy gets one of its own.
            QString name = uniqueName(stemOf(o.name));
            for (int n = 1; taken.contains(name.toLower()); ++n)
                name = stemOf(o.name) + QStringLiteral("_%1").arg(n);
            taken.insert(name.toLower());
            o.name = name;
        }
    }
    const std::vector<ObjectRef> before = m_selection;
    // Copies go behind the existing objects, so their indexes are known before the edit: with
    // three objects there, the first copy gets index 3.
    const int first = int(band(bandRef)->objects.size());
    std::vector<ObjectRef> pasted;
    for (int i = 0; i < int(objects.size()); ++i)
        pasted.push_back({bandRef, first + i});
    edit([&](ReportTemplate &tpl) {
        Band *b = mutableBand(tpl, bandRef);
        b->objects.insert(b->objects.end(), objects.begin(), objects.end());
    });
    m_selection = pasted;
    if (!m_undo.empty())
        m_undo.back().selection = before;
    emit selectionChanged();
}

// Deletes the selected objects, which may lie in several bands, as one undo step.
void DesignerModel::deleteSelection()
{
    if (m_selection.empty())
        return;
    std::vector<ObjectRef> refs = m_selection;
    // Highest index first, so the others keep theirs while erasing.
    std::sort(refs.begin(), refs.end(), [](const ObjectRef &a, const ObjectRef &b) { return a.index > b.index; });
    const std::vector<ObjectRef> before = m_selection;
    // Cleared ahead of the edit so that listeners to changed() do not meet references to erased
    // objects.
    m_selection.clear();
    edit([&](ReportTemplate &tpl) {
        for (const ObjectRef &ref : refs) {
            Band *b = mutableBand(tpl, ref.band);
            if (b && ref.index < int(b->objects.size()))
                b->objects.erase(b->objects.begin() + ref.index);
        }
    });
    // The step was stored after the selection had been cleared; with the old one put back, undo
    // returns the objects selected.
    if (!m_undo.empty() && m_undo.back().tpl != m_tpl)
        m_undo.back().selection = before;
    emit selectionChanged();
}

} // namespace lumora::report::designer
