/*
 * Turns a RegisterDef into a working screen: a searchable list window and a dialog that enters one
 * record of the same table. RegisterListDef translates the definition into columns, filters and a
 * query for forms::ListWindow; RegisterWindow adds the filter boxes and fills the query's named
 * arguments before a search. For entry the window passes its own Rows() to RegisterDialog, or null
 * for a new record, and searches again once the entry returns. The dialog reads the record afresh
 * by ID and caches the edits until btSaveClick has checked them. Because the two share the list's
 * dataset, walking in the dialog also moves the list's current row.
 */
#include "gsp/frame/register.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/pickers/picker.h"
#include "core/session/errors.h"
#include "core/session/rights.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::gsp {

using namespace core;

namespace {

const QString kNameArgument = QStringLiteral("name");

// The index ties a filter to its box: RegisterListDef binds text0, text1 and so on in the order of
// textFilters, and tbHZClick fills them in the order of m_textFilters, so both lists must keep the
// same order.
QString textArgument(int index)
{
    return QStringLiteral("text%1").arg(index);
}


// Decides which check a required field gets in btSaveClick. EditableCombo is left out because its
// text may be typed freely, so it is checked as filled in and not as selected.
bool isChoice(EntryControl control)
{
    return control == EntryControl::Department || control == EntryControl::Combo || control == EntryControl::Lookup;
}

} // namespace

// A column with output false stays in the list's definition and in the built select.
forms::ListColumn Column(const char *field, const char *caption, db::FieldType type, const QString &format, bool output)
{
    forms::ListColumn c = forms::LiteralColumn(field, caption, type, format);
    c.output = output;
    return c;
}

EntryField Field(const char *name, const char *label, EntryControl control)
{
    return Field(QLatin1String(name), QString::fromUtf8(label), control);
}

EntryField Field(const QString &name, const QString &label, EntryControl control)
{
    return EntryField{.field = name, .label = label, .control = control};
}

EntryField DepartmentField()
{
    return Field("BMBM", "部    门：", EntryControl::Department);
}

EntryField SexField()
{
    EntryField f = Field("XB", "性    别：", EntryControl::Combo);
    f.items = {QStringLiteral("男"), QStringLiteral("女")};
    f.defaultValue = QStringLiteral("男");
    return f;
}

// The storedItems flag makes the dialog offer the distinct values already kept in this column of
// the register's table, while the box still takes new text.
EntryField StoredField(const char *name, const char *label)
{
    EntryField f = Field(name, label, EntryControl::EditableCombo);
    f.storedItems = true;
    return f;
}

// The empty item list makes this a typed box with a "like" test; a filter with items becomes a
// combo tested by equality.
RegisterDef::TextFilter FilterBox(const char *label, const char *column)
{
    return {QString::fromUtf8(label), QLatin1String(column), {}};
}

// Picks the most telling text for the operator: the driver's own message for a database error, the
// message of a BusinessError, and what() read as UTF-8 for other exceptions.
QString FailureReason(const std::exception &e)
{
    if (const auto *failure = dynamic_cast<const db::DbError *>(&e))
        return failure->driverText();
    if (const auto *business = dynamic_cast<const BusinessError *>(&e))
        return business->message();
    return QString::fromUtf8(e.what());
}

// The result is false exactly when save threw a std::exception, whose reason has then been shown;
// other thrown types pass through to the caller.
bool SaveWithPrompts(QWidget *owner, const std::function<void()> &save)
{
    try {
        save();
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(owner, QStringLiteral("保存失败！"), FailureReason(e), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowMsgBox(owner, QStringLiteral("保存成功！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
    return true;
}

// Only a Yes discards the edits; any other answer keeps the operator in the record. The closing
// flag changes the wording and nothing else.
bool ConfirmDiscard(QWidget *owner, bool closing)
{
    const QString question = closing ? QStringLiteral("数据还没有保存，您确信要退出吗？")
                                     : QStringLiteral("数据还没有保存，您确信要放弃修改吗？");
    return ui::question(question, QStringLiteral("提示"), ui::Buttons::YesNo, ui::Answer::No, owner) == ui::Answer::Yes;
}

// Works from the definition alone, as it runs while the window's base class is still being built:
// no widget or member of RegisterWindow may be used here.
forms::ListWindowDef RegisterListDef(const RegisterDef &r)
{
    forms::ListWindowDef d;
    d.formName = r.formName;
    d.caption = r.caption;
    d.modal = false;
    d.searchAtOnce = false;
    // Without a date column there is nothing to limit by, so the period is switched off whatever
    // the register asks for.
    d.period = r.dateColumn.isEmpty() ? forms::ListPeriod::None : r.period;
    if (!r.dateLabel.isEmpty())
        d.periodLabel = r.dateLabel;
    d.department.shown = !r.departmentColumn.isEmpty();
    d.department.label = QStringLiteral("部门：");
    d.conditionCode = r.conditionCode;
    d.layoutName = r.formName;
    d.costColumns = r.costColumns;

    const bool joined = !r.joined.table.isEmpty();
    // The key and the department code are read for editing and filtering, shown only where the
    // register lists them (a document's number).
    // The department code is the register's department column (BMBM unless it names another).
    const QString departmentField =
        r.departmentColumn.isEmpty() ? QStringLiteral("BMBM") : r.departmentColumn.section(QLatin1Char('.'), -1);
    // Looks for the two columns among those the register lists, ignoring case, so that neither is
    // read twice. With listed columns BH and XM, a department column and no ID, the list ends up
    // with ID, BMBM, BH, XM, the first two hidden.
    bool department = false, key = false;
    for (const forms::ListColumn &c : r.columns) {
        department = department || c.field.compare(departmentField, Qt::CaseInsensitive) == 0;
        key = key || c.field.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
    }
    if (!key)
        d.columns << forms::ListColumn{.field = QStringLiteral("ID"), .type = r.keyType, .output = false};
    // A register without departments (a supplier's staff) has no department code to read.
    const bool departments = !r.departmentColumn.isEmpty()
                             || std::any_of(r.entry.fields.cbegin(), r.entry.fields.cend(),
                                            [](const EntryField &f) { return f.control == EntryControl::Department; });
    if (!department && departments)
        d.columns << forms::ListColumn{.field = departmentField, .output = false};
    d.columns << r.columns;

    forms::ListQuery q;
    QStringList fields;
    const QString own = joined ? QStringLiteral("Z.") : QString();
    // With a joined table each field needs its alias: a name found in joined.columns gets "Y.",
    // any other "Z.". Fields ID, BMBM and MC with MC joined give "select Z.ID,Z.BMBM,Y.MC from T
    // Z,J Y"; without a join the names stand bare.
    for (const forms::ListColumn &c : d.columns)
        fields << (joined && r.joined.columns.contains(c.field, Qt::CaseInsensitive) ? QStringLiteral("Y.") : own) + c.field;
    // A register's own select replaces the built one, but the hidden ID stays in d.columns and
    // editing and deleting read it from the row, so such a select must return ID as well.
    if (!r.select.isEmpty()) {
        q.select = r.select;
        q.joins = r.joins;
    } else {
        q.select = QStringLiteral("select ") + fields.join(QLatin1Char(',')) + QStringLiteral(" from ") + r.table
                   + (joined ? QStringLiteral(" Z,") + r.joined.table + QStringLiteral(" Y") : QString());
        // The tables are listed with a comma, so this condition is what pairs their rows; without
        // it each row of one would meet each row of the other.
        if (joined)
            q.joins = r.joined.on;
    }
    if (!r.departmentColumn.isEmpty())
        q.filters << forms::ListFilter::prefix(own + r.departmentColumn, QStringLiteral("department"), true);
    // The escape sign named here has to be the one db::LikeEscaped writes in tbHZClick, and the
    // pattern's outer "%" signs are added there too. A name without "contains" is compared by
    // equality and gets the text as typed.
    if (!r.name.label.isEmpty() && r.name.contains)
        q.filters << forms::ListFilter::bound(r.name.column + QStringLiteral(" like ? escape '!'"), kNameArgument);
    else if (!r.name.label.isEmpty())
        q.filters << forms::ListFilter::bound(r.name.column + QStringLiteral("=?"), kNameArgument);
    q.filters << r.filters;
    for (int i = 0; i < r.textFilters.size(); ++i) {
        const RegisterDef::TextFilter &f = r.textFilters[i];
        const QString test = f.items.isEmpty() ? MainDb().dialect().likeTest(f.column) : f.column + QStringLiteral("=?");
        q.filters << forms::ListFilter::bound(test, textArgument(i));
    }
    // A periodColumn is taken exactly as written, so it must carry its own alias in a joined
    // query; the date column gets "Z." added here.
    q.period = !r.periodColumn.isEmpty() ? r.periodColumn : r.dateColumn.isEmpty() ? QString() : own + r.dateColumn;
    q.tail = r.sort;
    d.queries = {q};

    // The condition button appears only with a condition code and the format button only with a
    // print name, since each has nothing to work on otherwise.
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit
                | (r.conditionCode.isEmpty() ? 0u : unsigned(forms::ButtonCondition))
                | (r.printName.isEmpty() ? 0u : unsigned(forms::ButtonFormat));
    d.print.reportName = r.printName;
    d.print.family = QStringLiteral("GSP");
    d.print.landscape = true;
    d.print.titleAlignment = 1;
    d.print.periodHeader = r.dateColumn.isEmpty() || !r.printPeriod ? QString() : QStringLiteral("日期范围:");
    // The name and the variables function are copied into the lambda below, because it runs at
    // printing time, when the definition passed as r may be gone.
    const RegisterDef::Name name = r.name;
    d.print.variables = [name, own = r.variables](forms::ListWindow &w) {
        // The register's own values come first, so the department and the name inserted after them
        // win under an equal key. The name's key is its label without the colon.
        QVariantMap values = own ? own(w) : QVariantMap();
        if (w.DepartmentBox())
            values.insert(QStringLiteral("部门"), w.DepartmentBox()->currentText().trimmed());
        if (!name.label.isEmpty())
            values.insert(QString(name.label).remove(QStringLiteral("：")), w.Argument(kNameArgument));
        return values;
    };
    // Runs last, so that the register can change anything set above, the query and the buttons
    // included.
    if (r.adjust)
        r.adjust(d);
    return d;
}

// ---- the list --------------------------------------------------------------------------------

RegisterWindow::RegisterWindow(QWidget *owner, RegisterDef def)
    : forms::ListWindow(owner, RegisterListDef(def)), m_register(std::move(def))
{
    // The base class was built from def before def was moved into m_register, so from here on
    // m_register is the one to read.
    setObjectName(m_register.formName);
    if (!m_register.name.label.isEmpty()) {
        m_name = new QLineEdit(Panel());
        m_name->setObjectName(QStringLiteral("Edit_XM"));
        const int at = PanelRow()->indexOf(SearchButton()) - 1; // before the stretch
        PanelRow()->insertWidget(at, new QLabel(m_register.name.label, Panel()));
        PanelRow()->insertWidget(at + 1, m_name);
    }
    for (const RegisterDef::TextFilter &f : m_register.textFilters) {
        QWidget *box = nullptr;
        if (f.items.isEmpty()) {
            box = new QLineEdit(Panel());
        } else {
            auto *combo = new QComboBox(Panel());
            combo->addItems(f.items);
            box = combo;
        }
        box->setObjectName(QStringLiteral("Filter_") + QString(f.column).section(QLatin1Char('.'), -1));
        // The position is looked up again for each filter because every pair inserted pushes the
        // stretch and the search button two places on. With the button at 5 and the stretch at 4,
        // the label goes to 4 and the box to 5; the next pair starts at 6, so the boxes keep the
        // order of textFilters.
        const int at = PanelRow()->indexOf(SearchButton()) - 1;
        PanelRow()->insertWidget(at, new QLabel(f.label, Panel()));
        PanelRow()->insertWidget(at + 1, box);
        m_textFilters << box;
    }
    // A register with neither an entry caption nor its own openEntry is read-only: m_add, m_edit
    // and m_delete are not created here, and the click methods test them before doing anything.
    if (!m_register.entry.caption.isEmpty() || m_register.openEntry) {
        QPushButton *before = ExportButton();
        m_add = insertButton(before, QStringLiteral("新增[&A]"));
        m_edit = insertButton(before, m_register.editCaption);
        m_delete = insertButton(before, QStringLiteral("删除[&D]"));
        connect(m_add, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbAddClick(); }); });
        connect(m_edit, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbEditClick(); }); });
        connect(m_delete, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbDeleteClick(); }); });
    }
    if (!m_register.rightKind.isEmpty() && ExportButton()) {
        // The export asks the kind's right first.
        disconnect(ExportButton(), &QPushButton::clicked, this, nullptr);
        connect(ExportButton(), &QPushButton::clicked, this, [this] {
            RunGuarded(this, [this] {
                if (!CheckDocumentRight(m_register.rightKind, QStringLiteral("Export")))
                    tbDCClick();
            });
        });
    }
    m_columns = insertButton(ExitButton(), QStringLiteral("表栏[&B]"));
    connect(m_columns, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbColumnsClick(); }); });
}

// Looks up the place of "before" on each call, so buttons inserted before the same one appear in
// the order of the calls: add, edit, delete, then export.
QPushButton *RegisterWindow::insertButton(QPushButton *before, const QString &caption)
{
    auto *b = new QPushButton(caption, Panel());
    b->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(before), b);
    return b;
}

// Passes the contents of the boxes to the query's arguments and then lets the base class search;
// an argument set after that call would count only for the next search. A required name left empty
// stops the search before any argument changes.
void RegisterWindow::tbHZClick()
{
    if (m_name) {
        if (m_register.name.required && CheckFilled(this, m_name->text(), QString(m_register.name.label).remove(QStringLiteral("：")))) {
            m_name->setFocus();
            return;
        }
        // A typed "%" or "_" is only itself; an empty box names no one.
        if (m_register.name.contains)
            SetArgument(kNameArgument, m_name->text().isEmpty() ? QString()
                                                                : QStringLiteral("%") + db::LikeEscaped(m_name->text()) + QStringLiteral("%"));
        else
            SetArgument(kNameArgument, m_name->text());
    }
    for (int i = 0; i < m_textFilters.size(); ++i) {
        // The first item of a combo never reaches the query as a value: index 0, like no selection
        // at all, passes an empty argument. A filter's items must therefore begin with an entry
        // that means "no choice".
        if (auto *combo = qobject_cast<QComboBox *>(m_textFilters[i])) {
            SetArgument(textArgument(i), combo->currentIndex() > 0 ? combo->currentText() : QString());
        } else {
            const QString text = static_cast<QLineEdit *>(m_textFilters[i])->text();
            // Typed text is matched anywhere in the column: "An" becomes "%An%". An empty box
            // passes an empty argument rather than "%%".
            SetArgument(textArgument(i), text.isEmpty() ? QString() : QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%'));
        }
    }
    forms::ListWindow::tbHZClick();
}

// A null rows means a new record. The callers read the list again as soon as this returns, so an
// openEntry must come back only when its entry is finished.
void RegisterWindow::runEntry(db::Dataset *rows)
{
    if (m_register.openEntry) {
        m_register.openEntry(this, rows);
        return;
    }
    RegisterDialog dialog(this, m_register, rows);
    ui::runModal(dialog);
}

// Searches again after the entry, whether or not anything was saved, and goes to the last row,
// where a new record stands if the register sorts by ascending entry order.
void RegisterWindow::tbAddClick()
{
    if (!m_add)
        return;
    runEntry(nullptr);
    // A list that needs a name it lacks stays as it was.
    if (m_name && m_register.name.required && m_name->text().isEmpty())
        return;
    tbHZClick();
    Rows().Last();
}

void RegisterWindow::tbEditClick()
{
    if (!m_edit || !Rows().Active() || Rows().IsEmpty())
        return;
    // The key is taken before the dialog opens, since walking there moves this same dataset and
    // the search afterwards replaces its rows. The list thus returns to the row the edit began
    // with, or to the first row if the search no longer finds it.
    const QVariant key = Rows().FieldByName(QStringLiteral("ID")).Value();
    runEntry(&Rows());
    if (m_name && m_register.name.required && m_name->text().isEmpty())
        return;
    tbHZClick();
    if (!Rows().Locate(QStringLiteral("ID"), {key}, db::LocateOption::CaseInsensitive))
        Rows().First();
}

// The checks run from the right, through the records that depend on this one and the register's
// own refusal, to the question, so the operator is not asked to confirm a deletion that one of
// them forbids.
void RegisterWindow::tbDeleteClick()
{
    if (!m_delete || !Rows().Active() || Rows().IsEmpty())
        return;
    if (!m_register.rightKind.isEmpty() && CheckDocumentRight(m_register.rightKind, QStringLiteral("Delete")))
        return;
    // Each statement in keptBy must take the key as its one parameter and return a count; the
    // first count above zero ends the deletion.
    const QVariant key = Rows().FieldByName(QStringLiteral("ID")).Value();
    // A record that others keep is refused before anything is asked.
    for (const QString &count : m_register.keptBy)
        if (MainDb().scalar(count, {key}).toLongLong() > 0) {
            ShowMsgBox(this, m_register.keptMessage, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
            return;
        }
    if (m_register.deleteRefusal) {
        const QString refusal = m_register.deleteRefusal(Rows());
        if (!refusal.isEmpty()) {
            ShowMsgBox(this, refusal, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
            return;
        }
    }
    if (ui::question(QStringLiteral("您确信要删除当前行吗?"), QStringLiteral("提示："), ui::Buttons::YesNo, ui::Answer::No, this)
        != ui::Answer::Yes)
        return;
    if (m_register.remove) {
        // The row leaves the list only once the register has deleted it.
        try {
            // The register's remove reports a refusal as text and an error by throwing; an empty
            // text means the record is deleted.
            const QString refusal = m_register.remove(key);
            if (!refusal.isEmpty()) {
                ShowMsgBox(this, refusal, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
                return;
            }
        } catch (const std::exception &e) {
            ShowMsgBoxWithReason(this, QStringLiteral("删除失败！"), FailureReason(e), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
            return;
        }
        Rows().Delete();
        return;
    }
    Rows().Delete();
    try {
        MainDb().execute(QStringLiteral("delete from ") + m_register.table + QStringLiteral(" where ID=?"), {key});
    } catch (const std::exception &e) {
        ShowMsgBox(this, FailureReason(e), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    }
}

// Uses the form name that RegisterListDef also gives as layoutName; the two must stay equal for
// the edited columns to belong to this list's layout.
void RegisterWindow::tbColumnsClick()
{
    EditGridColumns(*Grid(), m_register.formName, m_register.costColumns);
}

// ---- the entry dialog ------------------------------------------------------------------------

RegisterDialog::RegisterDialog(QWidget *owner, const RegisterDef &def, db::Dataset *rows)
    : QDialog(owner), m_def(def), m_rows(rows), m_record(&MainDb()), m_departments(&MainDb()),
      m_binder(m_record, this)
{
    setObjectName(def.entry.className);
    setWindowTitle(def.entry.caption + (rows ? QStringLiteral("－编辑") : QStringLiteral("－新增")));
    // With cached updates a posted edit stays in m_record. That is what lets pending() notice
    // unsaved work and walk() throw it away with CancelUpdates.
    m_record.SetCachedUpdates(true);
    m_record.SetCheckReadValues(true);

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    m_fieldsGrid = grid;
    layout->addLayout(grid);
    LabelledFields fields(grid, this, &m_binder);
    int row = 0;
    for (const EntryField &f : def.entry.fields) {
        QWidget *control = nullptr;
        switch (f.control) {
        case EntryControl::Edit:
        case EntryControl::Number:
            control = fields.edit(row, 0, f.label, f.field);
            break;
        case EntryControl::Date:
            control = fields.date(row, 0, f.label, f.field);
            break;
        case EntryControl::Drug: {
            control = fields.edit(row, 0, f.label, f.field);
            auto *choice = new QPushButton(QStringLiteral("..."), this);
            choice->setObjectName(QStringLiteral("btChoice"));
            choice->setAutoDefault(false);
            choice->setMaximumWidth(30);
            grid->addWidget(choice, row, 2);
            // Copied so that the click handler does not depend on the loop's field definition.
            const DrugLookup lookup = f.drug;
            connect(choice, &QPushButton::clicked, this, [this, lookup] {
                RunGuarded(this, [this, &lookup] { TakePickedDrug(lookup, m_record); });
            });
            m_choices.insert(f.field.toUpper(), choice);
            break;
        }
        case EntryControl::Memo: {
            auto *memo = fields.memo(row, 0, f.label, f.field);
            memo->setPlaceholderText(QStringLiteral("Ctrl+Enter 换行"));
            memo->installEventFilter(this);
            control = memo;
            break;
        }
        case EntryControl::Combo:
        case EntryControl::EditableCombo: {
            QStringList items = f.items;
            QComboBox *combo = fields.combo(row, 0, f.label, f.field, items, f.control == EntryControl::EditableCombo);
            // The stored values are filled in first; the loop below then adds those preset items
            // the box does not hold yet, so a preset that is also stored appears once.
            if (f.storedItems)
                FillDistinctDBCombo(def.table, f.field, combo);
            for (const QString &item : f.items)
                if (combo->findText(item) < 0)
                    combo->addItem(item);
            control = combo;
            break;
        }
        case EntryControl::Lookup: {
            // Each look-up field has its own dataset, held by pointer so that its address stays
            // valid for the control when m_lookups grows.
            m_lookups.push_back(std::make_unique<db::Dataset>(&MainDb()));
            db::Dataset &list = *m_lookups.back();
            if (f.list)
                f.list(list);
            control = fields.lookup(row, 0, f.label, f.field, list, QStringLiteral("BM"), QStringLiteral("MC"));
            break;
        }
        case EntryControl::Department: {
            OpenDepartmentList(m_departments, true, true, QString());
            QComboBox *combo = fields.lookup(row, 0, f.label, f.field, m_departments, QStringLiteral("BM"),
                                             QStringLiteral("MC"));
            // Only the operator's choice names the department: loading a record changes nothing.
            connect(combo, &QComboBox::activated, this, [this] {
                // The code is read from the record and its MZ goes to BMMC, but only when it
                // differs, so choosing the same department again does not write the name a second
                // time.
                const QString code = m_record.FieldByName(QStringLiteral("BMBM")).AsString();
                const QVariant name = m_departments.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MZ"));
                if (m_record.FieldByName(QStringLiteral("BMMC")).AsString() != name.toString())
                    m_record.FieldByName(QStringLiteral("BMMC")).SetAsString(name.toString());
                if (m_def.entry.shown)
                    m_def.entry.shown(*this);
            });
            control = combo;
            break;
        }
        }
        // A line edit set read-only still lets its text be selected and copied; the other controls
        // are disabled instead.
        if (f.readOnly) {
            if (auto *edit = qobject_cast<QLineEdit *>(control))
                edit->setReadOnly(true);
            else
                control->setEnabled(false);
        }
        // Keys are upper-cased field names, so a search in this map must upper-case its name too.
        m_controls.insert(f.field.toUpper(), control);
        ++row;
        // The register's date goes directly under the first field. That field takes row 0, the
        // date row 1, and the next field row 2; the second increment also keeps this from
        // happening twice.
        if (!def.dateColumn.isEmpty() && row == 1) {
            m_controls.insert(def.dateColumn.toUpper(), fields.date(row, 0, def.entry.dateLabel, def.dateColumn));
            ++row;
        }
    }

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    const auto button = [this, buttons](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Keeps Enter from pressing a button of the dialog, as it is used to move between the
        // fields.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_prior = button("btPrior", QStringLiteral("上移(&U)"));
    m_next = button("btNext", QStringLiteral("下移(&D)"));
    buttons->addStretch(1);
    for (const EntryButton &extra : def.entry.buttons) {
        QPushButton *b = button(extra.name.toLatin1().constData(), extra.caption);
        const auto click = extra.click;
        connect(b, &QPushButton::clicked, this, [this, click] { RunGuarded(this, [this, &click] { click(*this); }); });
        m_buttons.insert(extra.name, b);
    }
    m_save = button("btSave", QStringLiteral("保存(&S)"));
    m_exit = button("btExit", QStringLiteral("退出(&E)"));
    connect(m_prior, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btPriorClick(); }); });
    connect(m_next, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btNextClick(); }); });
    connect(m_save, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSaveClick(); }); });
    connect(m_exit, &QPushButton::clicked, this, [this] { reject(); });

    showPosition();
    // ID 0 stands for a new record: it is expected to match no row, and the empty result still
    // brings the table's columns, which fillNew needs.
    load(m_rows ? m_rows->FieldByName(QStringLiteral("ID")).AsInteger() : 0);
}

RegisterDialog::~RegisterDialog() = default;

// Reopens m_record on one row. Filling a new record depends on the result being empty, not on
// m_rows. The shown hook and recordLoaded come last, so they see the record with its defaults in
// place.
void RegisterDialog::load(qint64 id)
{
    m_record.Close();
    m_record.SetSQL(QStringLiteral("select * from ") + m_def.table + QStringLiteral(" where ID=?"));
    m_record.SetParams({id});
    m_record.Open();
    // The look-ups belong to the fields of this opening.
    for (const EntryField &f : m_def.entry.fields)
        if (f.control == EntryControl::Drug)
            SetDrugLookup(this, f.drug, m_record.FieldByName(f.field), m_record);
    if (m_record.IsEmpty())
        fillNew();
    if (m_def.entry.shown)
        m_def.entry.shown(*this);
    emit recordLoaded();
}

// Later steps override earlier ones: a field's defaultValue replaces the operator's department or
// the register's date, and a Date control ends with the business date even if it has a default.
// The department columns are tested first because a table may lack them.
void RegisterDialog::fillNew()
{
    m_record.Append();
    const QString dept = Session().OperatorDept;
    if (m_record.FindField(QStringLiteral("BMBM")))
        m_record.FieldByName(QStringLiteral("BMBM")).SetAsString(dept);
    if (m_record.FindField(QStringLiteral("BMMC")))
        m_record.FieldByName(QStringLiteral("BMMC"))
            .SetAsString(m_departments.Lookup(QStringLiteral("BM"), {dept}, QStringLiteral("MZ")).toString());
    if (!m_def.dateColumn.isEmpty())
        m_record.FieldByName(m_def.dateColumn).SetAsDateTime(QDateTime(BusinessDate(), QTime()));
    for (const EntryField &f : m_def.entry.fields) {
        if (!f.defaultValue.isEmpty())
            m_record.FieldByName(f.field).SetAsString(f.defaultValue);
        if (f.control == EntryControl::Date)
            m_record.FieldByName(f.field).SetAsDateTime(QDateTime(BusinessDate(), QTime()));
    }
}

void RegisterDialog::showPosition()
{
    m_prior->setVisible(m_rows);
    m_next->setVisible(m_rows);
    if (!m_rows)
        return;
    // RecNo counts from 1: of three rows, the first has only "next" enabled and the third only
    // "prior".
    m_prior->setEnabled(m_rows->RecNo() > 1);
    m_next->setEnabled(m_rows->RecNo() < m_rows->RecordCount());
}

// Text still being typed in a control is passed to the record first; otherwise the last edit would
// go unnoticed and be lost without a question.
bool RegisterDialog::pending()
{
    m_binder.commitTyping();
    return m_record.Active() && m_record.UpdatesPending();
}

void RegisterDialog::walk(int step)
{
    if (!m_rows)
        return;
    if (pending() && !ConfirmDiscard(this, false))
        return;
    m_record.CancelUpdates();
    // Moves the list's own dataset; a result of 0 means there was no row to go to, so the record
    // is not loaded again.
    if (m_rows->MoveBy(step) == 0)
        return;
    showPosition();
    load(m_rows->FieldByName(QStringLiteral("ID")).AsInteger());
}

// Commits and posts the typing first, so that the checks see what is on the screen. The result
// tells whether the record was written; the dialog stays open either way.
bool RegisterDialog::btSaveClick()
{
    m_binder.commitTyping();
    if (m_record.State() == db::DatasetState::Edit || m_record.State() == db::DatasetState::Insert)
        m_record.Post();
    if (!checkRecord())
        return false;
    for (const QString &name : m_def.entry.required) {
        const auto field = std::find_if(m_def.entry.fields.cbegin(), m_def.entry.fields.cend(),
                                        [&name](const EntryField &f) { return f.field == name; });
        // The name shown in a refusal is checkLabel if set, otherwise the label without its colon
        // and padding, so "部    门：" becomes "部门"; a required column without an entry field is
        // shown by its column name.
        const QString label = field != m_def.entry.fields.cend() && !field->checkLabel.isEmpty() ? field->checkLabel
                              : field != m_def.entry.fields.cend() ? QString(field->label).remove(QStringLiteral("：")).remove(QLatin1Char(' '))
                                                                  : name;
        const QString value = m_record.FieldByName(name).AsString();
        const EntryControl control = field != m_def.entry.fields.cend() ? field->control : EntryControl::Edit;
        const bool nonZero = control == EntryControl::Number || (field != m_def.entry.fields.cend() && field->nonZero);
        // These checks return true when the value is refused. A number, or a field marked nonZero,
        // must differ from zero; a choice must be selected; anything else must be filled in.
        const bool refused = nonZero               ? CheckNotZero(this, label, m_record.FieldByName(name).AsFloat())
                             : isChoice(control) ? CheckSelected(this, value, label)
                                                 : CheckFilled(this, value, label);
        if (refused) {
            if (QWidget *control = Control(name))
                control->setFocus();
            return false;
        }
    }
    // A register without an operator column keeps no one's name.
    if (db::Field *operatorName = m_record.FindField(QStringLiteral("CZY"));
        operatorName && operatorName->AsString() != Session().OperatorName)
        operatorName->SetAsString(Session().OperatorName);
    // Posts the operator's name along with the rest, before writeRecord takes over.
    m_record.Post();
    return SaveWithPrompts(this, [this] { writeRecord(); });
}

// The exit button, Escape and the window's close box all end here, so the question about unsaved
// edits is asked in one place.
void RegisterDialog::reject()
{
    if (pending() && !ConfirmDiscard(this, true))
        return;
    QDialog::reject();
}

bool RegisterDialog::eventFilter(QObject *watched, QEvent *event)
{
    // In a memo Enter moves on as everywhere; Ctrl+Enter breaks the line.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto *memo = qobject_cast<QPlainTextEdit *>(watched);
            if (memo && (key->modifiers() & Qt::ControlModifier)) {
                memo->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            focusNextChild();
            // Returning true keeps the key from the memo, which would otherwise insert a line
            // break of its own as the focus leaves.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Escape goes through reject() and its question. Enter is offered to EnterToNextControl before
// QDialog, and a key it has used goes no further.
void RegisterDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    if (EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

} // namespace lumora::gsp
