/*
 * Runs the dialogs that edit what hangs on one drug: department prices, stock limits, locations,
 * bundle items, barcodes and kit parts. The base dialog keeps the rows in a dataset with cached
 * updates, so edits stay in memory until tbSaveClick writes them in one transaction. Around that
 * it calls prepareSave, beforeApply, afterApply, afterCommit and saveFailed, where derived dialogs
 * add their own steps. Their constructors set the editor's rules, open the rows and then attach
 * field handlers. RunDrugSettingDialog picks the dialog for an attribute; the kit dialog is not
 * among its choices.
 */
#include "masterdata/drugs/drug_settings.h"

#include "core/dm.h"
#include "core/pickers/picker.h"
#include "core/session/texts.h"
#include "masterdata/drugs/drug_entry.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumora::masterdata {

namespace {

const QString kHintCaption = QStringLiteral("提示：");

QString u(const char *text) { return QString::fromUtf8(text); }

QString text(const db::Field &field) { return field.AsString(); }

// The eight sale prices a department row takes from the drug.
const QStringList &salePriceColumns()
{
    // The order matters: TFormZL_InputPrice pairs these names with its titles by position and
    // shows the first three.
    static const QStringList columns{QStringLiteral("PFJ"), QStringLiteral("LSJ"), QStringLiteral("HYJ"),
                                     QStringLiteral("P1"),  QStringLiteral("P2"),  QStringLiteral("P3"),
                                     QStringLiteral("P4"),  QStringLiteral("P5")};
    return columns;
}

} // namespace

// ---- DrugRowsDialog ---------------------------------------------------------------------------

DrugRowsDialog::DrugRowsDialog(const QString &formName, const QString &caption, const QString &drugCode,
                               const QString &drugName, QWidget *parent)
    : QDialog(parent), m_drugCode(drugCode), m_drugName(drugName)
{
    setObjectName(formName);
    setWindowTitle(caption);
    // Without FormDM the dataset gets no connection, and tbSaveClick then returns false without
    // writing. Cached updates hold inserts, edits and deletions back until ApplyUpdates.
    m_rows = std::make_unique<db::Dataset>(core::FormDM ? core::FormDM->MainConnection.get() : nullptr);
    m_rows->SetCachedUpdates(true);
    m_editor = std::make_unique<core::ListEditor>(*m_rows, this);
    m_editor->ExitQuestion = u("数据没有保存，您确信要退出吗");

    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataset(m_rows.get());
    m_editor->setView(m_grid);
    // The grid's row keys run through guarded, so a db::Abort raised while a row is inserted,
    // deleted or appended merely ends that action.
    connect(m_grid, &ui::DataGrid::insertKeyPressed, this, [this] { guarded([this] { m_rows->Insert(); }); });
    connect(m_grid, &ui::DataGrid::deleteKeyPressed, this, [this] {
        guarded([this] {
            if (!m_rows->IsEmpty())
                m_rows->Delete();
        });
    });
    connect(m_grid, &ui::DataGrid::enterPastLastRow, this, [this] { guarded([this] { m_rows->Append(); }); });

    m_buttons = new QHBoxLayout;
    m_save = new QPushButton(u("保存[&S]"), this);
    m_exit = new QPushButton(u("退出[&E]"), this);
    // In a QDialog the Enter key presses an auto-default button. The grid uses Enter for moving on
    // to a new row, so the buttons give that role up.
    for (QPushButton *b : {m_save, m_exit})
        b->setAutoDefault(false);
    m_buttons->addWidget(m_save);
    m_buttons->addStretch();
    m_buttons->addWidget(m_exit);
    connect(m_save, &QPushButton::clicked, this, [this] { tbSaveClick(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { tbExitClick(); });

    m_top = new QVBoxLayout;
    m_bottom = new QVBoxLayout;
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_buttons);
    layout->addLayout(m_top);
    layout->addWidget(m_grid, 1);
    layout->addLayout(m_bottom);
    resize(720, 420);
}

DrugRowsDialog::~DrugRowsDialog()
{
    // The editor gives the rows their own handlers back before both go.
    m_editor.reset();
}

QPushButton *DrugRowsDialog::addButton(const QString &caption, const std::function<void()> &handler)
{
    auto *b = new QPushButton(caption, this);
    b->setAutoDefault(false);
    // Puts the button behind those added before and in front of the stretch. With just save,
    // stretch and exit the count is 3 and the index 0 + 1 + 0 = 1; the next button finds a count
    // of 4 and goes to index 2. The sum relies on the stretch and the exit button staying last.
    m_buttons->insertWidget(m_buttons->indexOf(m_save) + 1 + (m_buttons->count() - 3), b);
    connect(b, &QPushButton::clicked, this, [this, handler] { guarded(handler); });
    return b;
}

// Wraps the actions started from buttons, keys and grid signals. A db::Abort is swallowed here,
// before RunGuarded can see it, so code may throw it to stop an action without a message. Other
// exceptions go on to RunGuarded. A result has to come out through a captured variable, whose
// starting value stands if the action is cut short.
void DrugRowsDialog::guarded(const std::function<void()> &action)
{
    core::RunGuarded(this, [&action] {
        try {
            action();
        } catch (const db::Abort &) {
        }
    });
}

// Replaces whatever the dataset held. A caller that may have unsaved rows must settle them first,
// as SelectDepartment does with offerSave. The AttachBcdSetText call follows Open, so it is
// repeated at each reopening.
void DrugRowsDialog::openRows(const QString &sql, const QVariantList &params)
{
    m_rows->Close();
    m_rows->SetSQL(sql);
    m_rows->ClearParams();
    m_rows->SetParams(params);
    m_rows->Open();
    core::AttachBcdSetText(*m_rows);
}

// Only the code column can be typed into; the others are read-only because they are copied from
// the drug. The caption goes in front of a bar, so "组装药品" gives the titles "组装药品|编码" and
// "组装药品|名称". The rows need the field names used here, besides the code field passed in.
void DrugRowsDialog::addDrugColumns(const QString &codeField, const QString &what, const std::function<void()> &choose)
{
    m_grid->addColumn(codeField, what + u("|编码"), 100).setAlwaysShowEditButton(true);
    m_grid->addColumn(QStringLiteral("YPMC"), what + u("|名称"), 150).setReadOnly(true);
    m_grid->addColumn(QStringLiteral("YPGG"), u("规格"), 90).setReadOnly(true);
    m_grid->addColumn(QStringLiteral("JXMC"), u("剂型"), 60).setReadOnly(true);
    m_grid->addColumn(QStringLiteral("CDMC"), u("产地"), 90).setReadOnly(true);
    m_grid->addColumn(QStringLiteral("SCCJ"), u("生产厂家"), 140).setReadOnly(true);
    m_grid->addColumn(QStringLiteral("JLDW"), u("单位"), 40).setReadOnly(true);
    connect(m_grid, &ui::DataGrid::editButtonClicked, this, [this, codeField, choose](int, int column) {
        // The signal comes with a column index, so the field name is compared; that holds wherever
        // the column stands in the grid.
        if (m_grid->column(column).fieldName() == codeField)
            guarded(choose);
    });
}

void DrugRowsDialog::deleteAllRows()
{
    if (!m_rows->Active())
        return;
    // A row still being edited is posted first, so that the loop deals with finished rows.
    m_rows->Post();
    m_rows->First();
    while (!m_rows->IsEmpty())
        if (!m_rows->Delete())
            break;
}

// Saves in a fixed order: prepareSave tidies the rows, checkRows tests them, then one transaction
// spans beforeApply, ApplyUpdates and afterApply. The cached changes are marked as done after the
// commit, so a failed save leaves them pending for another try. True is returned only when all of
// this went through; a false from prepareSave ends the save without a message from here.
bool DrugRowsDialog::tbSaveClick()
{
    bool saved = false;
    guarded([this, &saved] {
        db::Dataset &ds = *m_rows;
        if (!ds.Active() || !ds.GetConnection() || !prepareSave())
            return;
        // The rows are checked before the transaction opens. saveFailed is called here as well, so
        // a derived dialog can drop what it noted while the rows were checked.
        if (!m_editor->checkRows()) {
            saveFailed();
            return;
        }
        QString failure;
        try {
            db::Connection &conn = *ds.GetConnection();
            db::Transaction tx(conn);
            // The hooks on both sides of ApplyUpdates use the same connection inside the
            // transaction. An exception from either one skips tx.commit(), so their statements
            // must not commit on their own.
            beforeApply(conn);
            if (!ds.ApplyUpdates(false))
                throw db::DbError(u("当前行不能保存"));
            afterApply(conn);
            tx.commit();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            // An empty text stands for success further down, so an exception without a message
            // needs a text of its own.
            if (failure.isEmpty())
                failure = u("未知错误");
        }
        // Runs after the transaction block has been left, on success and on failure alike, and
        // before the result is reported.
        core::FlushDeferredMessages();
        if (!failure.isEmpty()) {
            saveFailed();
            core::ShowMsgBoxWithReason(this, core::kSaveFailed, failure, kHintCaption, core::MB_OK | core::MB_ICONWARNING);
            return;
        }
        // Reached only after tx.commit(). Clearing the pending changes earlier would lose them if
        // the commit failed.
        ds.CommitUpdates();
        afterCommit();
        saved = true;
        core::ShowMsgBox(this, u("保存成功！"), kHintCaption, core::MB_OK | core::MB_ICONINFORMATION);
    });
    return saved;
}

void DrugRowsDialog::tbExitClick()
{
    close();
}

// Decides whether the dialog may close. Without changes outside the rows the editor asks its own
// question; otherwise one question here covers both, with No as the default button. On Yes the
// rows are reset first and dropOtherChanges clears the rest, so nothing stays pending.
bool DrugRowsDialog::FormCloseQuery()
{
    // A new row nobody typed into is no change.
    if (m_rows->Active() && m_rows->State() == db::DatasetState::Insert && !m_rows->Modified())
        m_rows->Cancel();
    if (!hasOtherChanges())
        return m_editor->confirmClose();
    if (core::ShowMsgBox(this, m_editor->ExitQuestion, QStringLiteral("提示"),
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return false;
    if (m_rows->Active()) {
        m_rows->Cancel();
        m_rows->CancelUpdates();
    }
    dropOtherChanges();
    return true;
}

void DrugRowsDialog::keyPressEvent(QKeyEvent *event)
{
    // ListDialogKey gets the key first; QDialog, with its own handling of Enter and Escape, sees
    // just what was left over.
    if (!core::ListDialogKey(this, *event))
        QDialog::keyPressEvent(event);
}

void DrugRowsDialog::closeEvent(QCloseEvent *event)
{
    // Starts as false, so an exception caught by guarded while the question is being settled keeps
    // the dialog open. The rows are closed only after consent.
    bool mayClose = false;
    guarded([this, &mayClose] { mayClose = FormCloseQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    m_rows->Close();
    setResult(QDialog::Rejected);
    event->accept();
}

void DrugRowsDialog::reject()
{
    // QDialog sends Escape to reject(), which would hide the dialog without a close event. Going
    // through close() brings FormCloseQuery into play. closeEvent in turn does not call
    // QDialog::closeEvent, which would lead back here.
    close();
}

// ---- DrugListRowsDialog -----------------------------------------------------------------------

DrugListRowsDialog::DrugListRowsDialog(const QString &formName, const QString &caption, db::Dataset &drug,
                                       QWidget *parent, const QString &nameSeparator)
    : DrugRowsDialog(formName, caption, drug.FieldByName(QStringLiteral("BM")).AsString(),
                     drug.FieldByName(QStringLiteral("MC")).AsString(), parent)
{
    // The values new rows take are those of the drug as the caller's list shows it now.
    for (int i = 0; i < drug.FieldCount(); ++i)
        m_drug.insert(drug.Fields(i).Name().toLower(), drug.Fields(i).Value());
    // Set again because the base constructor knows just the plain caption; the separator differs
    // between dialogs.
    setWindowTitle(caption + nameSeparator + DrugName());
}

QVariant DrugListRowsDialog::drugValue(const QString &column) const
{
    // The names were stored in lower case, so the case of `column` does not matter. A column the
    // caller's list lacks gives an invalid QVariant, not an error.
    return m_drug.value(column.toLower());
}

// Rebuilds the pick list behind a code column: BM is the code, MC the trimmed name and XS the text
// shown, so code "01" with name "A" gives "01 A". An inactive source leaves an open list without
// rows. `nameField` is needed because departments keep their name in MZ and warehouses in MC.
void DrugListRowsDialog::fillChoices(db::Dataset &choices, db::Dataset &source, const QString &nameField)
{
    choices.Close();
    // The list is filled again at a change of department, while its fields may be defined just
    // once.
    if (!choices.FindField(QStringLiteral("BM"))) {
        choices.AddField(QStringLiteral("BM"), db::FieldType::String, 20);
        choices.AddField(QStringLiteral("MC"), db::FieldType::String, 50);
        choices.AddField(QStringLiteral("XS"), db::FieldType::String, 80);
    }
    choices.CreateDataSet();
    if (!source.Active())
        return;
    const db::Field &code = source.FieldByName(QStringLiteral("BM"));
    const db::Field &name = source.FieldByName(nameField);
    for (int row = 0; row < source.RecordCount(); ++row) {
        // ValueAt reads by row number, so the source's current row does not move.
        const QString c = db::convert::toText(source.ValueAt(row, code));
        const QString n = db::convert::toText(source.ValueAt(row, name)).trimmed();
        choices.Append();
        choices.FieldByName(QStringLiteral("BM")).SetAsString(c);
        choices.FieldByName(QStringLiteral("MC")).SetAsString(n);
        choices.FieldByName(QStringLiteral("XS")).SetAsString(c + QLatin1Char(' ') + n);
        choices.Post();
    }
    choices.First();
}

// Adds a row for each choice whose code is not in the list yet; rows already there keep their
// values. With choices 01, 02, 03 and a row for 02, rows 01 and 03 are appended. The name column
// is filled by the handler that followChoice attached, and the other columns come from the
// editor's NewRowDefaults.
void DrugListRowsDialog::addMissingRows(db::Dataset &choices, const QString &codeColumn)
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || !choices.Active())
        return;
    // Finishes a row still being typed, so that its code takes part in the comparison.
    rows.Post();
    const db::Field &code = choices.FieldByName(QStringLiteral("BM"));
    for (int row = 0; row < choices.RecordCount(); ++row) {
        const QString c = db::convert::toText(choices.ValueAt(row, code));
        if (rows.Lookup(codeColumn, {c}, codeColumn).isValid())
            continue;
        // A refused append ends the whole run, as the next one would meet the same refusal.
        if (!rows.Append())
            return;
        rows.FieldByName(codeColumn).SetAsString(c);
        rows.Post();
    }
}

// Keeps the name column in step with the code: a code found in `choices` brings its MC, an unknown
// one empties the name. The name is written only if it differs. The handler refers to `choices`,
// which must live as long as the field can change; it sees a refilled list without being attached
// again.
void DrugListRowsDialog::followChoice(db::Dataset &choices, const QString &codeColumn, const QString &nameColumn)
{
    Rows().FieldByName(codeColumn).OnChange = [&choices, nameColumn](db::Field &field) {
        const QVariant name = choices.Lookup(QStringLiteral("BM"), {field.AsString()}, QStringLiteral("MC"));
        db::Field &target = field.DataSet().FieldByName(nameColumn);
        const QString value = name.isValid() ? name.toString() : QString();
        if (target.AsString() != value)
            target.SetAsString(value);
    };
}

// ---- DepartmentRowsDialog ---------------------------------------------------------------------

DepartmentRowsDialog::DepartmentRowsDialog(const QString &formName, const QString &caption, db::Dataset &drug,
                                           QWidget *parent, const QString &table, const QStringList &drugColumns)
    : DrugListRowsDialog(formName, caption, drug, parent)
{
    core::OpenDepartmentList(m_departments, true, true, QString());
    fillChoices(m_choices, m_departments, QStringLiteral("MZ"));

    core::ListEditor &e = Editor();
    e.addRequired(QStringLiteral("BMBM"), u("部门"), core::kRowNotFilledShort);
    // Runs for a new row, whether typed or appended by addMissingRows. The starting values come
    // from the copy of the drug taken when the dialog was built, so a department begins with the
    // drug's own figures.
    e.NewRowDefaults = [this, drugColumns](db::Dataset &ds) {
        ds.FieldByName(QStringLiteral("YPBM")).SetAsString(DrugCode());
        for (const QString &column : drugColumns)
            ds.FieldByName(column).SetValue(drugValue(column));
    };
    // The data scope narrows the list to the departments it lets through; the rows that
    // btDeleteAllClick removes are therefore only the ones loaded here.
    core::SqlCondition where(QStringLiteral("YPBM=?"), {DrugCode()});
    where.andAlso(core::DataScopeCondition(QStringLiteral("BMBM")));
    openRows(QStringLiteral("select * from ") + db::Dialect::quote(table) + QStringLiteral(" where ") + where.sql
                 + QStringLiteral(" order by BMBM"),
             where.params);
    // Attached after openRows, so loading the stored names does not run the handler.
    followChoice(m_choices, QStringLiteral("BMBM"), QStringLiteral("BMMC"));

    addButton(u("添加全部部门(&A)"), [this] { btAddAllClick(); });
    addButton(u("删除全部部门(&D)"), [this] { btDeleteAllClick(); });
}

// Called by the derived constructors inside their own LayoutUpdate, so these two columns come
// before the value columns. The pick list stores BM in the row and shows XS.
void DepartmentRowsDialog::addDepartmentColumns()
{
    Grid()->addColumn(QStringLiteral("BMBM"), u("部门|编码"), 120).setPickList(&m_choices, QStringLiteral("BM"), QStringLiteral("XS"));
    Grid()->addColumn(QStringLiteral("BMMC"), u("部门|名称"), 140).setReadOnly(true);
}

void DepartmentRowsDialog::btAddAllClick()
{
    addMissingRows(m_choices, QStringLiteral("BMBM"));
}

void DepartmentRowsDialog::btDeleteAllClick()
{
    deleteAllRows();
}

// ---- TFormZL_InputPrice -----------------------------------------------------------------------

TFormZL_InputPrice::TFormZL_InputPrice(QWidget *parent, db::Dataset &drug)
    : DepartmentRowsDialog(QStringLiteral("FormZL_InputPrice"), u("分部门药品售价设置"), drug, parent,
                           QStringLiteral("YP_PRICE"), salePriceColumns())
{
    addButton(u("表栏[&B]"), [this] { tbBLClick(); });
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        addDepartmentColumns();
        // Pairs by position with salePriceColumns: index 0 is PFJ, index 3 is P1. A price added to
        // one list must be added to the other at the same place.
        const char *const titles[] = {"批发价", "零售价", "会员价", "售价一", "售价二", "售价三", "售价四", "售价五"};
        for (int i = 0; i < salePriceColumns().size(); ++i) {
            ui::DataGridColumn &c = Grid()->addColumn(salePriceColumns().at(i), u(titles[i]), 80);
            // The further prices show once the operator's layout asks for them.
            c.setVisible(i < 3);
        }
    }
    // Applied after all columns exist, under the same name that tbBLClick uses, so the operator's
    // changes to the columns come back here.
    core::ApplyGridLayout(*Grid(), objectName());
}

void TFormZL_InputPrice::tbBLClick()
{
    core::EditGridColumns(*Grid(), objectName());
}

// ---- TFormZL_InputKCYJ ------------------------------------------------------------------------

TFormZL_InputKCYJ::TFormZL_InputKCYJ(QWidget *parent, db::Dataset &drug)
    : DepartmentRowsDialog(QStringLiteral("FormZL_InputKCYJ"), u("分部门库存预警设置"), drug, parent,
                           QStringLiteral("YP_KCYJ"), {QStringLiteral("MIN_KC"), QStringLiteral("MAX_KC")})
{
    {
        // The two limits are also passed to the base as drug columns, so a new department row
        // starts with the MIN_KC and MAX_KC of the drug.
        ui::DataGrid::LayoutUpdate update(*Grid());
        addDepartmentColumns();
        Grid()->addColumn(QStringLiteral("MIN_KC"), u("最低库存数量"), 100);
        Grid()->addColumn(QStringLiteral("MAX_KC"), u("最高库存数量"), 100);
    }
    core::ApplyGridLayout(*Grid(), QString());
}

// ---- TFormZL_InputHWBH ------------------------------------------------------------------------

TFormZL_InputHWBH::TFormZL_InputHWBH(QWidget *parent, db::Dataset &drug)
    : DrugListRowsDialog(QStringLiteral("FormZL_InputHWBH"), u("分仓库货位编号设置"), drug, parent)
{
    SaveButton()->setText(u("保存(&S)"));
    core::ListEditor &e = Editor();
    e.addRequired(QStringLiteral("CKBM"), u("仓库"), core::kRowNotFilledShort);
    // A row carries the chosen department in BMBM, so inserting is refused while none is selected;
    // a true from CheckSelected means refusal.
    e.RefuseInsert = [this] { return core::CheckSelected(this, m_department, u("部门")); };
    e.NewRowDefaults = [this](db::Dataset &ds) {
        ds.FieldByName(QStringLiteral("BMBM")).SetAsString(m_department);
        ds.FieldByName(QStringLiteral("YPBM")).SetAsString(DrugCode());
        ds.FieldByName(QStringLiteral("HWBH")).SetValue(drugValue(QStringLiteral("HWBH")));
    };

    core::OpenDepartmentList(m_departments, true, true, QString());
    m_departmentCombo = new QComboBox(this);
    m_departmentCombo->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    const db::Field &code = m_departments.FieldByName(QStringLiteral("BM"));
    const db::Field &name = m_departments.FieldByName(QStringLiteral("MZ"));
    for (int row = 0; row < m_departments.RecordCount(); ++row) {
        const QString c = db::convert::toText(m_departments.ValueAt(row, code));
        // The code is kept as item data next to the shown text; SelectDepartment finds the entry
        // by it and the activated handler reads it back.
        m_departmentCombo->addItem(c + QLatin1Char(' ') + db::convert::toText(m_departments.ValueAt(row, name)), c);
    }
    m_updateStock = new QCheckBox(u("在点击【保存】按钮的同时更新【库存动态表】中的货位编号"), this);
    ini::IniFile *ini = core::FormDM ? core::FormDM->DefaultIni.get() : nullptr;
    // The tick is remembered under the dialog's object name and written back by closeEvent.
    // Without an ini file it starts unticked.
    m_updateStock->setChecked(ini && ini->ReadBool(objectName(), QStringLiteral("UpdateKCDTB"), false));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(u("部门："), this));
    row->addWidget(m_departmentCombo, 1);
    row->addWidget(m_updateStock);
    TopArea()->addLayout(row);

    addButton(u("添加全部仓库(&A)"), [this] { btAddAllClick(); });
    addButton(u("删除全部仓库(&D)"), [this] { btDeleteAllClick(); });
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("CKBM"), u("仓库|编码"), 140).setPickList(&m_choices, QStringLiteral("BM"), QStringLiteral("XS"));
        Grid()->addColumn(QStringLiteral("CKMC"), u("仓库|名称"), 160).setReadOnly(true);
        Grid()->addColumn(QStringLiteral("HWBH"), u("货位编号"), 120);
    }

    // The warehouses are not opened yet at this point, so this just creates the empty pick list;
    // SelectDepartment fills it.
    fillChoices(m_choices, m_warehouses, QStringLiteral("MC"));
    const QString preset = core::Session().OperatorDept;
    // The operator's department is preset if the combo offers it. Otherwise the code stays empty
    // and inserting is refused until one is picked.
    SelectDepartment(m_departmentCombo->findData(preset) >= 0 ? preset : QString());
    followChoice(m_choices, QStringLiteral("CKBM"), QStringLiteral("CKMC"));
    // activated fires on the user's choice and not on setCurrentIndex from code, so showDepartment
    // does not come back here.
    connect(m_departmentCombo, &QComboBox::activated, this, [this](int index) {
        guarded([this, index] { SelectDepartment(m_departmentCombo->itemData(index).toString()); });
    });
}

// Moves the dialog to another department: unsaved rows are offered for saving, then the
// warehouses, the pick list and the rows are loaded for the new code. False means the user stayed,
// and the combo is set back to the old department. The first call, from the constructor, finds the
// rows closed and so loads even for an empty code.
bool TFormZL_InputHWBH::SelectDepartment(const QString &code)
{
    const auto showDepartment = [this](const QString &c) {
        QSignalBlocker block(m_departmentCombo);
        m_departmentCombo->setCurrentIndex(m_departmentCombo->findData(c));
    };
    if (Rows().Active() && code == m_department) {
        showDepartment(code);
        return true;
    }
    // The rows still belong to m_department here, so they have to be settled before the code
    // changes and openRows discards them.
    if (Rows().Active() && !Editor().offerSave()) {
        showDepartment(m_department);
        return false;
    }
    m_department = code;
    showDepartment(code);
    if (code.isEmpty())
        m_warehouses.Close();
    else
        core::OpenWarehouseList(m_warehouses, code, QString());
    fillChoices(m_choices, m_warehouses, QStringLiteral("MC"));
    openRows(QStringLiteral("select * from YP_HWBH where BMBM=? and YPBM=? order by CKBM"), {code, DrugCode()});
    // A department with one warehouse gets its row ready.
    if (!code.isEmpty() && Rows().IsEmpty() && m_choices.RecordCount() == 1) {
        // The name is set by hand because the constructor calls this before followChoice is
        // attached. The location comes from the drug through NewRowDefaults.
        Rows().Append();
        Rows().FieldByName(QStringLiteral("CKBM")).SetAsString(m_choices.FieldByName(QStringLiteral("BM")).AsString());
        Rows().FieldByName(QStringLiteral("CKMC")).SetAsString(m_choices.FieldByName(QStringLiteral("MC")).AsString());
        Rows().Post();
    }
    return true;
}

void TFormZL_InputHWBH::btAddAllClick()
{
    if (core::CheckSelected(this, m_department, u("部门")))
        return;
    addMissingRows(m_choices, QStringLiteral("CKBM"));
}

void TFormZL_InputHWBH::btDeleteAllClick()
{
    deleteAllRows();
}

void TFormZL_InputHWBH::beforeApply(db::Connection &conn)
{
    if (!m_updateStock->isChecked())
        return;
    // Every batch of the drug in the warehouse takes the location.
    db::Dataset &rows = Rows();
    const db::Field &department = rows.FieldByName(QStringLiteral("BMBM"));
    const db::Field &warehouse = rows.FieldByName(QStringLiteral("CKBM"));
    const db::Field &location = rows.FieldByName(QStringLiteral("HWBH"));
    // Goes from the last row up, so if two rows name the same warehouse the upper one is written
    // last and its location stays. All this happens in the save's transaction, ahead of the rows
    // themselves.
    for (int row = rows.RecordCount() - 1; row >= 0; --row)
        conn.execute(QStringLiteral("update KC_KCDTB set HWBH=? where BMBM=? and CKBM=? and YPBM=?"),
                     {db::convert::toText(rows.ValueAt(row, location)), db::convert::toText(rows.ValueAt(row, department)),
                      db::convert::toText(rows.ValueAt(row, warehouse)), DrugCode()});
}

void TFormZL_InputHWBH::closeEvent(QCloseEvent *event)
{
    DrugRowsDialog::closeEvent(event);
    // A refused close leaves the dialog in use, so the tick is stored only once the base has
    // accepted the event.
    if (!event->isAccepted())
        return;
    if (ini::IniFile *ini = core::FormDM ? core::FormDM->DefaultIni.get() : nullptr)
        ini->WriteBool(objectName(), QStringLiteral("UpdateKCDTB"), m_updateStock->isChecked());
}

// ---- TFormZL_InputKbxs ------------------------------------------------------------------------

namespace {

// Target first, BM_YP column second. The KB names belong to the bundled drug, because YPBM in the
// same row is the drug that is sold.
const DrugColumnCopy kBundleColumns[] = {{"KBBM", "BM"}, {"KBMC", "MC"},     {"KBGG", "GG"},
                                         {"JXMC", "JXMC"}, {"SCCJ", "SCCJ"}, {"JLDW", "JLDW"}};

} // namespace

TFormZL_InputKbxs::TFormZL_InputKbxs(QWidget *parent, db::Dataset &drug)
    : DrugListRowsDialog(QStringLiteral("FormZL_InputKbxs"), u("捆绑销售设置"), drug, parent, u(" - 品名："))
{
    Editor().NewRowDefaults = [this](db::Dataset &ds) {
        ds.FieldByName(QStringLiteral("YPBM")).SetAsString(DrugCode());
        // The new row is counted already.
        ds.FieldByName(QStringLiteral("XH")).SetAsInteger(ds.RecordCount());
    };
    addButton(u("删除[&D]"), [this] { btDeleteClick(); });

    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("XH"), u("序号"), 40).setReadOnly(true);
        Grid()->addColumn(QStringLiteral("KBBM"), u("捆绑药品|编码"), 100).setAlwaysShowEditButton(true);
        Grid()->addColumn(QStringLiteral("KBMC"), u("捆绑药品|名称"), 150).setReadOnly(true);
        Grid()->addColumn(QStringLiteral("KBGG"), u("规格"), 90).setReadOnly(true);
        Grid()->addColumn(QStringLiteral("JXMC"), u("剂型"), 60).setReadOnly(true);
        Grid()->addColumn(QStringLiteral("SCCJ"), u("厂家产地"), 140).setReadOnly(true);
        Grid()->addColumn(QStringLiteral("JLDW"), u("单位"), 40).setReadOnly(true);
        Grid()->addColumn(QStringLiteral("KBSL"), u("捆绑数量"), 70);
        Grid()->addColumn(QStringLiteral("KBJG"), u("捆绑价格"), 70);
    }
    // The grid's button opens the picker, while typed text goes through SetDrugLookup below; both
    // leave the drug in m_found and end in takeDrug.
    connect(Grid(), &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        if (Grid()->column(column).fieldName() == QLatin1String("KBBM"))
            guarded([this] { btChooseClick(); });
    });

    m_hint = new QLabel(u(" 提示：捆绑销售是指每销售[1]") + drugValue(QStringLiteral("JLDW")).toString() + u("[")
                            + DrugName() + u("]的同时附带销售上表所列药品。"),
                        this);
    BottomArea()->addWidget(m_hint);

    openRows(QStringLiteral("select * from YP_KB where YPBM=? order by XH"), {DrugCode()});
    // Disabled drugs may be bundled too.
    SetDrugLookup(this, Rows().FieldByName(QStringLiteral("KBBM")), m_found,
                  [](const QString &typed, QVariantList &params) {
                      const core::SqlCondition q = core::TypedDrugQuery(
                          core::MainDb().dialect(), typed, core::TypedCode | core::TypedInitials, false);
                      params = q.params;
                      return q.sql;
                  },
                  [this] { takeDrug(m_found); });
    Grid()->setFocus();
}

void TFormZL_InputKbxs::takeDrug(const db::Dataset &found)
{
    CopyDrugColumns(Rows(), found, kBundleColumns);
    // The quantity goes back to 1 whenever a drug is taken, also when it replaces another one in a
    // filled row; KBJG is left as it was.
    Rows().FieldByName(QStringLiteral("KBSL")).SetAsFloat(1);
}

bool TFormZL_InputKbxs::btChooseClick()
{
    return ChooseDrugIntoRow(Rows(), m_found, [this] { takeDrug(m_found); });
}

void TFormZL_InputKbxs::btDeleteClick()
{
    // The deletion is confirmed because it empties the whole list. It stays in the cached rows, so
    // the table changes only when the dialog is saved.
    if (core::ShowMsgBox(this, u("您确信要删除捆绑销售设置吗?"), kHintCaption,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        == core::IDYES)
        deleteAllRows();
}

// Tidies the list before it is checked: rows without a drug are dropped, then YPBM and XH are put
// right. If the second of three rows has no KBBM, the third moves up and its XH changes from 3 to
// 2. A row that cannot be posted stops the save.
bool TFormZL_InputKbxs::prepareSave()
{
    db::Dataset &rows = Rows();
    if (!rows.Post())
        return false;
    // Counts down because a deletion moves the later rows up. Counting up, two empty rows in a row
    // would lose the first and skip the second.
    for (int recNo = rows.RecordCount(); recNo >= 1; --recNo) {
        rows.SetRecNo(recNo);
        if (rows.FieldByName(QStringLiteral("KBBM")).AsString().trimmed().isEmpty())
            rows.Delete();
    }
    for (int recNo = 1; recNo <= rows.RecordCount(); ++recNo) {
        rows.SetRecNo(recNo);
        // Values are written only where they differ, so rows that are right already do not turn
        // into pending updates.
        if (rows.FieldByName(QStringLiteral("YPBM")).AsString() != DrugCode())
            rows.FieldByName(QStringLiteral("YPBM")).SetAsString(DrugCode());
        if (rows.FieldByName(QStringLiteral("XH")).IsNull() || rows.FieldByName(QStringLiteral("XH")).AsInteger() != recNo)
            rows.FieldByName(QStringLiteral("XH")).SetAsInteger(recNo);
        if (!rows.Post())
            return false;
    }
    rows.First();
    return true;
}

// Follows ApplyUpdates in the same transaction, so the flag and the items are committed together.
// Saving an emptied list sets the flag back to F.
void TFormZL_InputKbxs::afterApply(db::Connection &conn)
{
    // Sales add the items only for drugs flagged as bundles.
    conn.execute(QStringLiteral("update BM_YP set KB_FLAG=? where BM=?"),
                 {Rows().RecordCount() > 0 ? QStringLiteral("T") : QStringLiteral("F"), DrugCode()});
}

// ---- TFormZL_InputYPDM ------------------------------------------------------------------------

TFormZL_InputYPDM::TFormZL_InputYPDM(QWidget *parent, db::Dataset &drug)
    : DrugListRowsDialog(QStringLiteral("FormZL_InputYPDM"), u("一品多码设置"), drug, parent)
{
    core::ListEditor &e = Editor();
    e.addRequired(QStringLiteral("YPTM"), u("药品条码"), core::kRowNotFilledShort);
    // Notes the barcode of a completed row that is ticked as main; afterApply and
    // RunDrugSettingDialog use it later.
    e.CompleteRow = [this](db::Dataset &ds) {
        if (ds.FieldByName(QStringLiteral("MAIN")).AsBoolean())
            m_mainBarcode = ds.FieldByName(QStringLiteral("YPTM")).AsString();
    };
    e.NewRowDefaults = [this](db::Dataset &ds) {
        ds.FieldByName(QStringLiteral("YPBM")).SetAsString(DrugCode());
        // A row put at the top becomes the main barcode, unless another row is one already.
        bool otherMain = false;
        const db::Field &main = ds.FieldByName(QStringLiteral("MAIN"));
        for (int row = 0; row < ds.RecordCount(); ++row)
            if (row != ds.RecNo() - 1 && db::convert::toBoolean(ds.ValueAt(row, main)))
                otherMain = true;
        // Without the flag, ticking MAIN here would run mainChanged, which posts the row before a
        // barcode was typed.
        m_newRow = true;
        ds.FieldByName(QStringLiteral("MAIN")).SetAsString(ds.RecNo() == 1 && !otherMain ? QStringLiteral("T")
                                                                                           : QStringLiteral("F"));
        m_newRow = false;
    };
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("YPTM"), u("药品条码"), 200);
        Grid()->addColumn(QStringLiteral("MAIN"), u("主条码"), 60).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }
    openRows(QStringLiteral("select * from YP_YPDM where YPBM=? order by YPTM"), {DrugCode()});
    // Attached after openRows, so loading ticked rows does not count as ticking them.
    Rows().FieldByName(QStringLiteral("MAIN")).OnChange = [this](db::Field &field) { mainChanged(field); };
    if (Rows().IsEmpty())
        Rows().Append();
}

// Keeps one main barcode: ticking a row unticks the others. The ticked row is posted first, and if
// that is refused the other rows stay as they are. Unticking a row does nothing further, so the
// list may end up without a main barcode.
void TFormZL_InputYPDM::mainChanged(db::Field &field)
{
    if (m_newRow || m_unticking || !field.AsBoolean())
        return;
    db::Dataset &rows = field.DataSet();
    const QString barcode = rows.FieldByName(QStringLiteral("YPTM")).AsString();
    if (!rows.Post())
        return;
    // RecNo counts from 1 and ValueAt from 0: with the ticked row at RecNo 3, index 2 is passed
    // over below.
    const int current = rows.RecNo();
    m_unticking = true;
    try {
        const db::Field &main = rows.FieldByName(QStringLiteral("MAIN"));
        const db::Field &code = rows.FieldByName(QStringLiteral("YPTM"));
        for (int row = 0; row < rows.RecordCount(); ++row) {
            if (row == current - 1 || !db::convert::toBoolean(rows.ValueAt(row, main))
                || db::convert::toText(rows.ValueAt(row, code)) == barcode)
                continue;
            rows.SetRecNo(row + 1);
            rows.FieldByName(QStringLiteral("MAIN")).SetAsString(QStringLiteral("F"));
            rows.Post();
        }
    } catch (...) {
        // The flag and the position are restored before the error goes on; a flag left set would
        // switch this handler off for the rest of the dialog.
        m_unticking = false;
        rows.SetRecNo(current);
        throw;
    }
    m_unticking = false;
    rows.SetRecNo(current);
}

bool TFormZL_InputYPDM::prepareSave()
{
    // Drops what an earlier check noted, so a main barcode that was since unticked is not carried
    // into this save.
    m_mainBarcode.clear();
    return true;
}

void TFormZL_InputYPDM::beforeApply(db::Connection &conn)
{
    // A barcode saved here leaves the drug that held it.
    db::Dataset &rows = Rows();
    const db::Field &barcode = rows.FieldByName(QStringLiteral("YPTM"));
    // Must come before ApplyUpdates: the other drug gives the barcode up first, then the row here
    // is written. Both belong to one transaction.
    for (int row = 0; row < rows.RecordCount(); ++row)
        conn.execute(QStringLiteral("delete from YP_YPDM where YPTM=? and YPBM<>?"),
                     {db::convert::toText(rows.ValueAt(row, barcode)), DrugCode()});
}

void TFormZL_InputYPDM::afterApply(db::Connection &conn)
{
    // With m_storeMain off, BM_YP is left alone here and the caller gets the barcode through
    // RunDrugSettingDialog. A list without a main barcode leaves the drug's TM unchanged.
    if (m_storeMain && !m_mainBarcode.isEmpty())
        conn.execute(QStringLiteral("update BM_YP set TM=? where BM=?"), {m_mainBarcode, DrugCode()});
}

void TFormZL_InputYPDM::saveFailed()
{
    // Nothing was stored, so MainBarcode() must not report a barcode to the caller.
    m_mainBarcode.clear();
}

// ---- TFormYPAssemble --------------------------------------------------------------------------

namespace {

const DrugColumnCopy kKitColumns[] = {{"ASS_YPBM", "BM"}, {"YPMC", "MC"},     {"YPGG", "GG"},   {"JXMC", "JXMC"},
                                      {"CDMC", "CDMC"},   {"SCCJ", "SCCJ"}, {"JLDW", "JLDW"}};
// Passing "%1" as the name leaves the place open, so arg() can fill in the column title
// afterwards.
const QString kNotFilledYet = core::LineNotFilled(QStringLiteral("%1"));

} // namespace

TFormYPAssemble::TFormYPAssemble(QWidget *parent, const QString &drugCode)
    : DrugRowsDialog(QStringLiteral("FormYPAssemble"), u("药品组装定义"), drugCode, QString(), parent),
      m_kit(core::FormDM ? core::FormDM->MainConnection.get() : nullptr)
{
    // The fee is a column of the drug, not of the part rows, so it gets a second dataset with
    // cached updates of its own. The hooks below apply, confirm or drop its changes along with the
    // rows.
    m_kit.SetCachedUpdates(true);
    m_kit.SetSQL(QStringLiteral("select BM,MC,JLDW,FY from BM_YP where BM=?"));
    m_kit.SetParams({drugCode});
    m_kit.SetUpdateTable(QStringLiteral("BM_YP"));
    m_kit.Open();
    setDrugName(m_kit.FieldByName(QStringLiteral("MC")).AsString());
    setWindowTitle(u("药品组装定义 － 品名：") + DrugName() + u(" 单位：") + text(m_kit.FieldByName(QStringLiteral("JLDW"))));

    core::ListEditor &e = Editor();
    e.ExitQuestion = u("数据还没有保存，您确信要退出吗？");
    // The code is named when both are missing.
    e.addRule([](db::Dataset &ds) {
        // The quantity has to be greater than zero, so 0 and negative numbers are refused as not
        // filled.
        return ds.FieldByName(QStringLiteral("ASS_NUM")).AsFloat() > 0 ? QString() : kNotFilledYet.arg(u("数量"));
    });
    e.addRequired(QStringLiteral("ASS_YPBM"), u("药品编码"), kNotFilledYet);
    e.CompleteRow = [this](db::Dataset &ds) {
        if (ds.FieldByName(QStringLiteral("YPBM")).AsString() != DrugCode())
            ds.FieldByName(QStringLiteral("YPBM")).SetAsString(DrugCode());
    };
    e.NewRowDefaults = [this](db::Dataset &ds) { ds.FieldByName(QStringLiteral("YPBM")).SetAsString(DrugCode()); };

    m_fee = new QLineEdit(this);
    m_fee->setObjectName(QStringLiteral("DBEdit_FY"));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(u("组装费用："), this));
    row->addWidget(m_fee);
    row->addStretch();
    TopArea()->addLayout(row);
    // Runs when the edit is left or Enter is pressed, so the fee reaches m_kit then and not at
    // each key.
    connect(m_fee, &QLineEdit::editingFinished, this, [this] { guarded([this] { FeeEditExit(); }); });

    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        addDrugColumns(QStringLiteral("ASS_YPBM"), u("组装药品"), [this] { btChooseClick(); });
        Grid()->addColumn(QStringLiteral("ASS_NUM"), u("数量"), 70);
    }

    openRows(QStringLiteral("select * from YP_ASS where YPBM=?"), {drugCode});
    core::ApplyGridLayout(*Grid(), QString());
    // Only enabled drugs are parts of a kit.
    SetDrugLookup(this, Rows().FieldByName(QStringLiteral("ASS_YPBM")), m_found,
                  [](const QString &typed, QVariantList &params) {
                      const core::SqlCondition q = core::TypedDrugQuery(
                          core::MainDb().dialect(), typed,
                          core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedApproval, true);
                      params = q.params;
                      return q.sql;
                  },
                  [this] { takeDrug(m_found); });
    showFee();
}

void TFormYPAssemble::takeDrug(const db::Dataset &found)
{
    CopyDrugColumns(Rows(), found, kKitColumns);
    // Replacing the drug of a filled row also sets the quantity back to 1.
    Rows().FieldByName(QStringLiteral("ASS_NUM")).SetAsFloat(1);
}

bool TFormYPAssemble::btChooseClick()
{
    return ChooseDrugIntoRow(Rows(), m_found, [this] { takeDrug(m_found); });
}

// Shows the fee as the field holds it. Without a drug row the edit is emptied and disabled, since
// there is nothing to store the fee in.
void TFormYPAssemble::showFee()
{
    m_fee->setText(m_kit.IsEmpty() ? QString() : m_kit.FieldByName(QStringLiteral("FY")).DisplayText());
    m_fee->setEnabled(!m_kit.IsEmpty());
}

void TFormYPAssemble::FeeEditExit()
{
    if (m_kit.IsEmpty())
        return;
    db::Field &fee = m_kit.FieldByName(QStringLiteral("FY"));
    // Comparing with the displayed text keeps a mere visit to the edit from becoming a change. The
    // text is then read back from the field, so the edit shows the value as stored and formatted.
    if (m_fee->text() != fee.DisplayText())
        core::SetDecimalFieldText(fee, m_fee->text(), u("组装费用"));
    showFee();
}

void TFormYPAssemble::afterApply(db::Connection &)
{
    // Runs inside the transaction of tbSaveClick. The exception skips its commit, so the parts are
    // not saved without the fee, and its text becomes the reason shown to the user.
    if (!m_kit.ApplyUpdates(false))
        throw db::DbError(u("当前行不能保存"));
}

void TFormYPAssemble::afterCommit()
{
    // Done after the commit, like the rows, so a failed save keeps the fee pending.
    m_kit.CommitUpdates();
}

bool TFormYPAssemble::hasOtherChanges()
{
    // The editor watches the part rows alone; without this a changed fee would be lost on closing
    // without a question.
    return core::HasPendingChanges(m_kit);
}

void TFormYPAssemble::dropOtherChanges()
{
    // Ends the current edit first, then takes back the pending changes; the edit is refreshed to
    // show the fee from before them.
    m_kit.Cancel();
    m_kit.CancelUpdates();
    showFee();
}

// ---- Launcher ---------------------------------------------------------------------------------

bool RunDrugSettingDialog(const QString &attribute, db::Dataset &drug, QString *mainBarcode, bool storeMainBarcode)
{
    // The dialogs read BM and MC from the current row as they are built, so an inactive or empty
    // list, or a drug without a code, is turned away first.
    if (!drug.Active() || drug.IsEmpty() || drug.FieldByName(QStringLiteral("BM")).AsString().isEmpty())
        return false;
    std::unique_ptr<DrugRowsDialog> dialog;
    TFormZL_InputYPDM *barcodes = nullptr;
    if (attribute == kAttributePrices)
        dialog = std::make_unique<TFormZL_InputPrice>(nullptr, drug);
    else if (attribute == kAttributeLocations)
        dialog = std::make_unique<TFormZL_InputHWBH>(nullptr, drug);
    else if (attribute == kAttributeStockLimits)
        dialog = std::make_unique<TFormZL_InputKCYJ>(nullptr, drug);
    else if (attribute == kAttributeBundle)
        dialog = std::make_unique<TFormZL_InputKbxs>(nullptr, drug);
    else if (attribute == kAttributeBarcodes) {
        auto d = std::make_unique<TFormZL_InputYPDM>(nullptr, drug);
        d->setStoreMainBarcode(storeMainBarcode);
        // The plain pointer gives access to MainBarcode after ownership has moved to `dialog`; it
        // is valid as long as `dialog` lives.
        barcodes = d.get();
        dialog = std::move(d);
    }
    // An attribute without a dialog here, such as the picture, ends with false and shows nothing.
    if (!dialog)
        return false;
    ui::runModal(*dialog);
    // Read after the dialog has closed but before it is destroyed. For other attributes the
    // caller's text is left untouched.
    if (barcodes && mainBarcode)
        *mainBarcode = barcodes->MainBarcode();
    // True says that a dialog was shown, not that something was saved.
    return true;
}

} // namespace lumora::masterdata
