/*
 * Builds the window in which a report template is edited, and turns clicks, menu picks and dialog
 * answers into calls on a DesignerModel. The canvas, the properties panel and the window share
 * that one model, whose changed and selectionChanged signals bring the title, the undo and redo
 * actions and the status line up to date. An insertion asks currentBand for its target, collects
 * input through an ask helper where it needs some, and lets the model place the object. The
 * helpers return nullopt on cancel, and guarded turns a ReportError into a warning. The template
 * file is written by save, which reject also calls when the user wants to keep unsaved changes.
 */
#include "platform/report/designer/designer.h"

#include "platform/db/dataset.h"
#include "platform/report/designer/designer_model.h"
#include "platform/report/designer/designer_widgets.h"
#include "platform/report/render.h"
#include "platform/report/text_expression.h"
#include "platform/ui/messages.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <set>

namespace lumora::report::designer {

namespace {

// A narrow literal holding non-ASCII text, so reject decodes it with fromUtf8; a Latin-1
// conversion would garble it.
const char kCloseQuestion[] = "格式已修改，是否保存？";

// Gives the dialogs here the same two buttons, already wired to accept and reject, so a caller has
// only to add the result to its layout and test what runModal returns. The dialog is the parent
// and deletes the buttons.
QDialogButtonBox *okCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Puts the name first and the caption after two blanks: QTY with the caption 数量 reads "QTY  数量",
// and QTY without one stays "QTY". The result is for display; code that needs the field reads the
// item data instead.
QString fieldLabel(const FieldInfo &f)
{
    return f.caption.isEmpty() ? f.name : QStringLiteral("%1  %2").arg(f.name, f.caption);
}

// A text or a barcode's data, typed freely.
std::optional<QString> askText(QWidget *parent, const QString &caption, const QString &text)
{
    // The dialog lives on the stack and owns its child widgets, so the text has to be read before
    // the function returns. Accepting an empty editor gives an empty string, which differs from
    // the nullopt of a cancel.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("TextEditDialog"));
    dialog.setWindowTitle(caption);
    auto *edit = new QPlainTextEdit(text, &dialog);
    edit->setObjectName(QStringLiteral("text"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(edit);
    layout->addWidget(okCancel(&dialog));
    if (ui::runModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    return edit->toPlainText();
}

// One of the context's fields, as DATASET and FIELD.
std::optional<std::pair<QString, QString>> askField(QWidget *parent, const DesignContext &context, const QString &current)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FieldChooserDialog"));
    dialog.setWindowTitle(QStringLiteral("选择字段"));
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("fields"));
    for (const DatasetInfo &ds : context.datasets) {
        for (const FieldInfo &f : ds.fields) {
            // Built in the form the model writes into a text, so it can be compared with the
            // expression being edited. The comparison ignores case, and a match preselects the row
            // when an existing field text is reopened.
            const QString expr = DesignerModel::fieldExpression(ds.name, f.name);
            auto *item = new QListWidgetItem(QStringLiteral("%1.%2").arg(ds.caption.isEmpty() ? ds.name : ds.caption, fieldLabel(f)), list);
            // Dataset and field are kept apart as item data because the visible label may show
            // captions in place of names and could not be split back reliably.
            item->setData(Qt::UserRole, ds.name);
            item->setData(Qt::UserRole + 1, f.name);
            if (expr.compare(current, Qt::CaseInsensitive) == 0)
                list->setCurrentItem(item);
        }
    }
    // A double click selects the row and then accepts, which saves the trip to the OK button.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(okCancel(&dialog));
    // OK with no row selected counts as a cancel, since there would be no item to read the names
    // from.
    if (ui::runModal(dialog) != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    return std::make_pair(list->currentItem()->data(Qt::UserRole).toString(),
                          list->currentItem()->data(Qt::UserRole + 1).toString());
}

// An expression without brackets: totals and counts of the fields, page and line numbers, the
// program's names.
std::optional<QString> askExpression(QWidget *parent, const DesignContext &context, const QString &current)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ExpressionDialog"));
    dialog.setWindowTitle(QStringLiteral("插入表达式"));
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("expressions"));
    // Shows the label with the expression in brackets, but stores the bare expression as item
    // data. For the page number the row reads "页码  [PAGE#]" while the stored value is PAGE#;
    // callers or the model deal with the brackets.
    auto add = [&](const QString &label, const QString &expr) {
        auto *item = new QListWidgetItem(QStringLiteral("%1  [%2]").arg(label, expr), list);
        item->setData(Qt::UserRole, expr);
        if (expr.compare(current, Qt::CaseInsensitive) == 0)
            list->setCurrentItem(item);
    };
    add(QStringLiteral("页码"), QStringLiteral("PAGE#"));
    add(QStringLiteral("总页数"), QStringLiteral("TOTALPAGES#"));
    add(QStringLiteral("行号"), QStringLiteral("LINE#"));
    for (const QString &v : context.variables)
        add(QStringLiteral("变量"), v);
    // Each field contributes two rows, a total and a count, so a dataset of 10 fields adds 20
    // rows. No field is filtered out by type.
    for (const DatasetInfo &ds : context.datasets)
        for (const FieldInfo &f : ds.fields) {
            const QString label = f.caption.isEmpty() ? f.name : f.caption;
            add(QStringLiteral("合计 %1").arg(label), DesignerModel::sumExpression(ds.name, f.name));
            add(QStringLiteral("计数 %1").arg(label), DesignerModel::countExpression(ds.name, f.name));
        }
    // This line edit holds the answer; the list merely fills it. That way an expression missing
    // from the list can be typed, and a picked one can be altered before it is accepted.
    auto *typed = new QLineEdit(current, &dialog);
    typed->setObjectName(QStringLiteral("expression"));
    // Connected after the list is filled, so preselecting the current expression above does not go
    // through this handler. The null test covers the list losing its current item.
    QObject::connect(list, &QListWidget::currentItemChanged, typed, [typed](QListWidgetItem *item) {
        if (item)
            typed->setText(item->data(Qt::UserRole).toString());
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("表达式："), typed);
    layout->addLayout(form);
    layout->addWidget(okCancel(&dialog));
    // Blank input is treated like a cancel, so a caller that gets a value can rely on it having at
    // least one visible character.
    if (ui::runModal(dialog) != QDialog::Accepted || typed->text().trimmed().isEmpty())
        return std::nullopt;
    return typed->text().trimmed();
}

// A picture from a file, from a field, or (neither) handed over by the program by its name.
std::optional<std::pair<QString, QString>> askImage(QWidget *parent, const DesignContext &context, const QString &baseDir,
                                                   const QString &file, const QString &field)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ImageDialog"));
    dialog.setWindowTitle(QStringLiteral("图片"));
    auto *fileEdit = new QLineEdit(file, &dialog);
    fileEdit->setObjectName(QStringLiteral("file"));
    auto *browse = new QPushButton(QStringLiteral("浏览..."), &dialog);
    // Capturing by reference works here because the dialog runs modally inside this function, so
    // the captured locals outlive the clicks.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen = QFileDialog::getOpenFileName(&dialog, QStringLiteral("选择图片文件"), baseDir,
                                                            QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif)"));
        if (chosen.isEmpty())
            return;
        // Kept relative to the template when it lies beside it, so the folder can move.
        const QString relative = QDir(baseDir).relativeFilePath(chosen);
        // With the template in /r, choosing /r/img/logo.png stores "img/logo.png", while
        // /x/logo.png would become "../x/logo.png" and is therefore stored as the full path.
        // Without a base directory the relative form would depend on the working directory, so the
        // chosen path is kept as it is.
        fileEdit->setText(baseDir.isEmpty() || relative.startsWith(QLatin1String("..")) ? chosen : relative);
    });
    auto *fieldBox = new QComboBox(&dialog);
    fieldBox->setObjectName(QStringLiteral("field"));
    // The blank first entry lets the user choose no field. It carries no data, so the code that
    // reads the answer falls through to the text of the box.
    fieldBox->addItem(QString());
    for (const DatasetInfo &ds : context.datasets)
        for (const FieldInfo &f : ds.fields)
            fieldBox->addItem(fieldLabel(f), DesignerModel::fieldExpression(ds.name, f.name));
    fieldBox->setEditable(true);
    // A field that is among the listed ones is selected by its expression, so the box shows its
    // friendly label. One that is not listed is put into the edit line as it stands, so that
    // opening the dialog and accepting it does not lose the value.
    const int at = fieldBox->findData(field);
    if (at >= 0)
        fieldBox->setCurrentIndex(at);
    else
        fieldBox->setEditText(field);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(fileEdit);
    fileRow->addWidget(browse);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("图片文件："), fileRow);
    form->addRow(QStringLiteral("图片字段："), fieldBox);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(okCancel(&dialog));
    if (ui::runModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    // Typing in an editable combo box leaves its current index alone, so currentData can belong to
    // an entry the user has since overwritten. The data counts only while the text still equals
    // that entry's label; otherwise the typed text is the field. Picking "PIC  照片" yields the
    // stored expression, and changing the line to X.PIC yields "X.PIC".
    QString chosenField = fieldBox->currentData().toString();
    if (chosenField.isEmpty() || fieldBox->currentText() != fieldBox->itemText(fieldBox->currentIndex()))
        chosenField = fieldBox->currentText().trimmed();
    // The file comes first and the field second, both trimmed where typed. Both may be empty,
    // which the callers pass on to the model.
    return std::make_pair(fileEdit->text().trimmed(), chosenField);
}

// An editable list of choices (a master band's dataset, a group's condition).
std::optional<QString> askChoice(QWidget *parent, const QString &objectName, const QString &caption, const QString &label,
                                 const QStringList &choices, const QString &current)
{
    QDialog dialog(parent);
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(caption);
    auto *combo = new QComboBox(&dialog);
    combo->setObjectName(QStringLiteral("value"));
    combo->setEditable(true);
    combo->addItems(choices);
    // Set after the choices are added, because adding entries to an empty combo box selects the
    // first one and would replace the text. An empty current value thus opens an empty line rather
    // than the first choice.
    combo->setEditText(current);
    auto *form = new QFormLayout;
    form->addRow(label, combo);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(okCancel(&dialog));
    if (ui::runModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    // The answer may be empty: unlike askExpression, this helper does not turn blank input into a
    // cancel.
    return combo->currentText().trimmed();
}

// A field the template names, by dataset, so a preview without the program's data still lays out.
void collectFields(const QString &text, std::map<QString, std::set<QString>> &out)
{
    // Literal parts name no dataset and are passed over, as are variables. Names are upper-cased
    // so that different spellings meet in one entry: Orders with Qty and ORDERS with QTY both end
    // as ORDERS holding the single column QTY.
    for (const TextPart &p : parseText(text))
        if (!p.dataset.isEmpty() && p.kind != TextPart::Kind::Variable)
            out[p.dataset.toUpper()].insert(p.field.toUpper());
}

} // namespace

// Sets up the model first, then the widgets that refer to it, then the toolbar, and finally the
// signals. The order matters: the canvas and the properties panel are given a reference to the
// model, and refreshTitle writes to m_status and looks up toolbar actions, so it is called once
// those exist.
TemplateDesigner::TemplateDesigner(const QString &path, DesignContext context, QWidget *parent)
    : QDialog(parent), m_path(path), m_context(std::move(context))
{
    m_model = std::make_unique<DesignerModel>(ReportTemplate::fromFile(path));
    setObjectName(QStringLiteral("TemplateDesigner"));
    // A page wants room: the designer may fill the screen.
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(1100, 720);

    m_canvas = new DesignCanvas(*m_model, this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(m_canvas);
    scroll->setBackgroundRole(QPalette::Dark);

    m_fields = new QTreeWidget(this);
    m_fields->setObjectName(QStringLiteral("FieldList"));
    m_fields->setHeaderLabels({QStringLiteral("字段"), QStringLiteral("说明")});
    // The tree reads m_context, which the initializer list has already taken over by move; the
    // constructor's own context parameter must not be used any more.
    fillFieldList();
    // Dataset rows are top-level and have no parent, so activating one does nothing. A field row
    // hands over the names that fillFieldList stored in column 0.
    connect(m_fields, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (item && item->parent())
            insertField(item->data(0, Qt::UserRole).toString(), item->data(0, Qt::UserRole + 1).toString());
    });

    m_properties = new PropertiesPanel(*m_model, this);
    m_status = new QLabel(this);

    auto *side = new QSplitter(Qt::Vertical, this);
    side->addWidget(m_fields);
    side->addWidget(m_properties);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(scroll);
    split->addWidget(side);
    // When the window grows, the page area gets three parts of the extra width and the side column
    // one: 400 more pixels go roughly 300 to the canvas and 100 to the side.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    // Room for a property's value beside its name.
    side->setMinimumWidth(300);
    split->setSizes({780, 320});

    auto *bar = new QToolBar(this);
    buildToolBar(bar);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(bar);
    layout->addWidget(split, 1);
    layout->addWidget(m_status);

    connect(m_canvas, &DesignCanvas::bandClicked, this, &TemplateDesigner::setCurrentBand);
    connect(m_canvas, &DesignCanvas::objectDoubleClicked, this,
            [this](ObjectRef ref) { editObject(ref); });
    connect(m_canvas, &DesignCanvas::bandDoubleClicked, this, &TemplateDesigner::editBand);
    // Both signals lead to the same refresh, because an edit alters the dirty mark and the undo
    // state while a new selection alters the count and possibly the band shown.
    connect(m_model.get(), &DesignerModel::changed, this, &TemplateDesigner::refreshTitle);
    connect(m_model.get(), &DesignerModel::selectionChanged, this, &TemplateDesigner::refreshTitle);
    refreshTitle();
    m_canvas->setFocus();
}

// Defined here, where designer_model.h is included, because deleting through the unique_ptr in
// m_model needs the complete type.
TemplateDesigner::~TemplateDesigner() = default;

DesignerModel &TemplateDesigner::model()
{
    return *m_model;
}

// Searches the window's children by object name and returns null for an unknown one. The names
// given in buildToolBar are therefore keys that other code depends on, refreshTitle among them;
// renaming "actUndo" there would quietly stop its button from being updated.
QAction *TemplateDesigner::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName);
}

// Creates the actions and binds them to the model or to a method of this class. The local helpers
// add and inBand vanish when it returns, so handlers that need inBand hold a copy of it.
void TemplateDesigner::buildToolBar(QToolBar *bar)
{
    auto add = [&](const char *name, const QString &text, const QKeySequence &key, auto handler) {
        auto *a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            a->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        }
        connect(a, &QAction::triggered, this, handler);
        bar->addAction(a);
        // Also added to the window itself, so the shortcut belongs to the dialog and not just to
        // the toolbar. Ownership lies with the dialog, which is what lets action find it by name.
        addAction(a);
        return a;
    };
    // Resolves the target band at the moment of the click and runs the insertion inside guarded.
    // Without a band it throws ReportError, which guarded shows as a request to add one first, so
    // the insert functions can take a valid band for granted.
    auto inBand = [this](const std::function<void(BandRef)> &insert) {
        guarded([&] {
            const std::optional<BandRef> band = currentBand();
            if (!band)
                throw ReportError(QStringLiteral("请先添加一个区域"));
            insert(*band);
        });
    };

    // The text is asked for before the model is touched, so a cancel leaves neither an object nor
    // an undo step behind.
    add("actText", QStringLiteral("文本"), {}, [this, inBand] {
        inBand([this](BandRef b) {
            const std::optional<QString> text = askText(this, QStringLiteral("文本"), QString());
            if (text)
                m_model->insertText(b, m_model->freePlace(b, 30), *text);
        });
    });
    add("actField", QStringLiteral("字段"), {}, [this, inBand] {
        // The band passed in is unused: inBand serves here to refuse early, before the field
        // chooser opens, and insertField then finds the band again itself.
        inBand([this](BandRef) {
            if (const auto field = askField(this, m_context, {}))
                insertField(field->first, field->second);
        });
    });
    add("actExpression", QStringLiteral("表达式"), {}, [this] { insertExpression(); });
    add("actLine", QStringLiteral("线条"), {}, [this, inBand] {
        inBand([this](BandRef b) { m_model->insertLine(b, m_model->freePlace(b, 50)); });
    });
    add("actFrame", QStringLiteral("方框"), {}, [this, inBand] {
        inBand([this](BandRef b) { m_model->insertFrame(b, m_model->freePlace(b, 30)); });
    });
    add("actImage", QStringLiteral("图片"), {}, [this] { insertImage(); });
    auto *barcode = add("actBarcode", QStringLiteral("条码"), {}, [this, inBand] {
        inBand([this](BandRef b) { m_model->insertBarcode(b, m_model->freePlace(b, 40), QStringLiteral("Code128"), QString()); });
    });
    auto *barcodeMenu = new QMenu(this);
    // The type is captured by value, since the loop variable is gone by the time a menu entry is
    // chosen.
    for (const QString &type : barcodeTypes())
        barcodeMenu->addAction(type, this, [this, inBand, type] {
            inBand([this, type](BandRef b) { m_model->insertBarcode(b, m_model->freePlace(b, 40), type, QString()); });
        });
    barcode->setMenu(barcodeMenu);
    // The button exists only after the action was added to the bar. With this mode a click on the
    // button inserts a Code128 barcode at once, while the arrow beside it opens the list of types.
    if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(barcode)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    bar->addSeparator();

    // The action's own handler is empty because the button opens its menu directly; the work is
    // done by the menu entries.
    auto *bandAction = add("actAddBand", QStringLiteral("添加区域"), {}, [] {});
    auto *bandMenu = new QMenu(this);
    for (BandKind kind : {BandKind::ReportTitle, BandKind::PageHeader, BandKind::ColumnHeader, BandKind::MasterData,
                          BandKind::Summary, BandKind::PageFooter})
        bandMenu->addAction(bandTitle(kind), this, [this, kind] { addBand(kind); });
    // A group's header or footer that was removed comes back for the current band's group.
    for (BandKind kind : {BandKind::GroupHeader, BandKind::GroupFooter})
        bandMenu->addAction(bandTitle(kind), this, [this, kind] {
            guarded([&] {
                // Group numbers start at 0, and -1 marks a band outside the groups. The current
                // band has to belong to a group, as that number tells the model which group gets
                // its header or footer back.
                const std::optional<BandRef> band = currentBand();
                if (!band || band->group < 0)
                    throw ReportError(QStringLiteral("请先选择分组的区域"));
                setCurrentBand(m_model->addGroupBand(band->group, kind));
            });
        });
    bandAction->setMenu(bandMenu);
    if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(bandAction)))
        button->setPopupMode(QToolButton::InstantPopup);
    add("actRemoveBand", QStringLiteral("删除区域"), {}, [this] { removeCurrentBand(); });
    add("actGroup", QStringLiteral("分组"), {}, [this] { addGroup(); });
    bar->addSeparator();

    bar->addWidget(new QLabel(QStringLiteral("网格："), this));
    auto *snap = new QComboBox(this);
    snap->setObjectName(QStringLiteral("GridStep"));
    for (double step : {0.5, 1.0, 2.0, 5.0})
        snap->addItem(QStringLiteral("%1mm").arg(step), step);
    // Selects the 1mm entry, index 1 of 0.5, 1, 2 and 5. It comes before the connection, so it
    // does not call setGridStep or touch the canvas while the window is still being built.
    snap->setCurrentIndex(1);
    connect(snap, &QComboBox::currentIndexChanged, this, [this, snap] {
        m_model->setGridStep(snap->currentData().toDouble());
        m_canvas->update();
    });
    bar->addWidget(snap);
    bar->addSeparator();

    add("actUndo", QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { m_model->undo(); });
    add("actRedo", QStringLiteral("重做"), QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { m_model->redo(); });
    add("actCopy", QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { m_model->copy(); });
    add("actCut", QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { m_model->cut(); });
    // Pasting needs a target, so it goes through inBand like the insertions; copy and cut work on
    // the selection alone.
    add("actPaste", QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V), [this, inBand] {
        inBand([this](BandRef b) { m_model->paste(b); });
    });
    add("actDelete", QStringLiteral("删除"), {}, [this] { m_model->deleteSelection(); });
    bar->addSeparator();
    add("actPage", QStringLiteral("页面设置"), {}, [this] { pageSetup(); });
    add("actSave", QStringLiteral("保存"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save(); });
    add("actPreview", QStringLiteral("预览"), {}, [this] { showPreview(); });
    add("actClose", QStringLiteral("关闭"), {}, [this] { reject(); });
}

void TemplateDesigner::fillFieldList()
{
    for (const DatasetInfo &ds : m_context.datasets) {
        auto *top = new QTreeWidgetItem(m_fields, {ds.name, ds.caption});
        for (const FieldInfo &f : ds.fields) {
            auto *item = new QTreeWidgetItem(top, {f.name, f.caption});
            // The names are stored as data in column 0, where the constructor's handler reads
            // them. Both roles have to stay in step with that handler.
            item->setData(0, Qt::UserRole, ds.name);
            item->setData(0, Qt::UserRole + 1, f.name);
        }
    }
    m_fields->expandAll();
}

// Recomputes the whole display from the model, so it can be called after whatever has changed. The
// null tests on the actions let it run even if the toolbar has no such entry.
void TemplateDesigner::refreshTitle()
{
    setWindowTitle(QStringLiteral("报表格式设计 - %1%2").arg(QFileInfo(m_path).fileName(), m_model->isDirty() ? QStringLiteral(" *") : QString()));
    if (QAction *undo = action(QStringLiteral("actUndo")))
        undo->setEnabled(m_model->canUndo());
    if (QAction *redo = action(QStringLiteral("actRedo")))
        redo->setEnabled(m_model->canRedo());
    const std::optional<BandRef> band = currentBand();
    QString text;
    if (band)
        text = QStringLiteral("当前区域：%1").arg(bandTitle(band->kind));
    text += QStringLiteral("    选中对象：%1").arg(m_model->selection().size());
    m_status->setText(text);
}

// Runs an edit and turns a ReportError into a warning box, leaving the window open for another
// try. Other exception types pass through. A return inside the function given to it leaves just
// that function, so code after the guarded call still runs.
void TemplateDesigner::guarded(const std::function<void()> &edit)
{
    try {
        edit();
    } catch (const ReportError &e) {
        ui::warning(e.message(), QStringLiteral("提示"), this);
    }
}

// Finds the band that insertions and band commands work on, trying in turn the band last made
// current, the band of the first selected object, the master data band and the first band there
// is. The result is empty when the template has no bands and nothing is selected.
std::optional<BandRef> TemplateDesigner::currentBand() const
{
    const std::vector<BandRef> bands = m_model->bands();
    auto exists = [&](const BandRef &b) { return std::find(bands.begin(), bands.end(), b) != bands.end(); };
    // The remembered band is checked against the model because undo or a removal may have taken it
    // away meanwhile; a stale reference then gives way to the next choice instead of reaching the
    // model.
    if (m_currentBand && exists(*m_currentBand))
        return *m_currentBand;
    if (!m_model->selection().empty())
        return m_model->selection().front().band;
    if (exists({-1, BandKind::MasterData}))
        return BandRef{-1, BandKind::MasterData};
    if (!bands.empty())
        return bands.front();
    return std::nullopt;
}

void TemplateDesigner::setCurrentBand(const BandRef &band)
{
    m_currentBand = band;
    refreshTitle();
}

// Shared by the field tree and the toolbar. The field lands in the band that is current at the
// call, at a place the model finds free.
void TemplateDesigner::insertField(const QString &dataset, const QString &field)
{
    guarded([&] {
        const std::optional<BandRef> band = currentBand();
        if (!band)
            throw ReportError(QStringLiteral("请先添加一个区域"));
        m_model->insertField(*band, m_model->freePlace(*band, 30), dataset, field);
    });
    // Gives the keyboard back to the canvas after a pick in the tree. It stands outside guarded,
    // so it also happens when the insertion was refused.
    m_canvas->setFocus();
}

void TemplateDesigner::insertExpression()
{
    guarded([&] {
        const std::optional<BandRef> band = currentBand();
        if (!band)
            throw ReportError(QStringLiteral("请先添加一个区域"));
        // Asked inside guarded, after the band is known, so the dialog does not open when there
        // would be nowhere to put the result.
        if (const std::optional<QString> expr = askExpression(this, m_context, {}))
            m_model->insertExpression(*band, m_model->freePlace(*band, 30), *expr);
    });
}

void TemplateDesigner::insertImage()
{
    guarded([&] {
        const std::optional<BandRef> band = currentBand();
        if (!band)
            throw ReportError(QStringLiteral("请先添加一个区域"));
        // The template's own folder is the base for the picture path, so a picture beside the
        // template is stored by a relative name.
        if (const auto image = askImage(this, m_context, QFileInfo(m_path).absolutePath(), {}, {}))
            m_model->insertImage(*band, m_model->freePlace(*band, 30), image->first, image->second);
    });
}

// Opens the dialog that fits the object's kind, filled with its present content, and writes the
// answer back through the model. A reference that no longer leads to an object is ignored.
void TemplateDesigner::editObject(const ObjectRef &ref)
{
    const ReportObject *o = m_model->object(ref);
    if (!o)
        return;
    // setProperty, used for pictures below, is given no reference, so the object has to be the
    // selection before its properties are set.
    m_model->select(ref);
    guarded([&] {
        switch (o->kind) {
        case ObjectKind::Text: {
            // A text that is one expression is edited from the lists; any other text as text.
            const std::vector<TextPart> parts = parseText(o->text);
            // "[PAGE#]" parses to one part that is not literal and goes to a list dialog, whereas
            // "Page [PAGE#]" has two parts and is edited as plain text.
            const bool single = parts.size() == 1 && parts[0].kind != TextPart::Kind::Literal;
            if (single && parts[0].kind == TextPart::Kind::Field) {
                // Drops the first and last character, the brackets, as the list dialogs compare
                // against the bare expression: "[LINE#]" has 7 characters, and 5 from position 1
                // give "LINE#". The brackets are put back when the answer is stored.
                const QString inner = o->text.mid(1, o->text.size() - 2);
                if (const auto field = askField(this, m_context, inner))
                    m_model->setObjectText(ref, QLatin1Char('[') + DesignerModel::fieldExpression(field->first, field->second)
                                                    + QLatin1Char(']'));
            } else if (single) {
                if (const auto expr = askExpression(this, m_context, o->text.mid(1, o->text.size() - 2)))
                    m_model->setObjectText(ref, QLatin1Char('[') + *expr + QLatin1Char(']'));
            } else if (const auto text = askText(this, QStringLiteral("文本"), o->text)) {
                m_model->setObjectText(ref, *text);
            }
            break;
        }
        case ObjectKind::Barcode:
            if (const auto data = askText(this, QStringLiteral("条码数据"), o->text))
                m_model->setObjectText(ref, *data);
            break;
        case ObjectKind::Image:
            if (const auto image = askImage(this, m_context, QFileInfo(m_path).absolutePath(), o->imageFile, o->imageField)) {
                // With the file line left empty, the old file name is cleared before the field is
                // stored, so an answer of no file and the field D.PIC leaves no file name behind.
                // When a file is given, it is the one property written.
                if (image->first.isEmpty())
                    m_model->setProperty(Property::ImageFile, QString());
                m_model->setProperty(image->first.isEmpty() ? Property::ImageField : Property::ImageFile,
                                     image->first.isEmpty() ? image->second : image->first);
            }
            break;
        case ObjectKind::Line:
        case ObjectKind::Frame:
            break; // nothing but attributes: the properties panel
        }
    });
}

void TemplateDesigner::editBand(const BandRef &band)
{
    setCurrentBand(band);
    const Band *b = m_model->band(band);
    if (!b)
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("BandDialog"));
    dialog.setWindowTitle(bandTitle(band.kind));
    auto *height = new QDoubleSpinBox(&dialog);
    height->setObjectName(QStringLiteral("height"));
    height->setDecimals(2);
    height->setRange(0, 5000);
    height->setSuffix(QStringLiteral(" mm"));
    height->setValue(b->height);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("高度："), height);
    QComboBox *value = nullptr;
    // A height applies to every band, but a second value exists just for group bands, where it is
    // the condition, and for master data, where it is the dataset. For other bands the pointer
    // stays null, and the code below tests it.
    if (band.group >= 0 || band.kind == BandKind::MasterData) {
        value = new QComboBox(&dialog);
        value->setObjectName(QStringLiteral("value"));
        value->setEditable(true);
        for (const DatasetInfo &ds : m_context.datasets) {
            // Master data offers plain dataset names; a group offers the fields in brackets, the
            // form in which a condition is kept. The box is editable, so other conditions can be
            // typed.
            if (band.group < 0)
                value->addItem(ds.name);
            else
                for (const FieldInfo &f : ds.fields)
                    value->addItem(QLatin1Char('[') + DesignerModel::fieldExpression(ds.name, f.name) + QLatin1Char(']'));
        }
        // Follows the filling of the list, since the first entry added would otherwise take over
        // the edit line.
        value->setEditText(band.group >= 0 ? m_model->reportTemplate().groups[band.group].by : b->dataset);
        form->addRow(band.group >= 0 ? QStringLiteral("分组条件：") : QStringLiteral("数据集："), value);
    }
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(okCancel(&dialog));
    // The dialog object survives each round, so after a refused value it comes back with the
    // user's entries still in it. Cancel ends the loop without touching the model.
    while (ui::runModal(dialog) == QDialog::Accepted) {
        if (value && value->currentText().trimmed().isEmpty()) {
            ui::warning(band.group >= 0 ? QStringLiteral("请输入分组条件") : QStringLiteral("数据区域需要数据集"),
                        QStringLiteral("提示"), this);
            continue;
        }
        // One step to undo for the whole dialog.
        m_model->beginGesture();
        // Done between beginGesture and endGesture together with the condition or dataset, so undo
        // does not stop halfway between the two.
        m_model->setBandHeight(band, height->value(), true);
        if (value && band.group >= 0)
            m_model->setGroupBy(band.group, value->currentText());
        else if (value)
            m_model->setMasterDataset(value->currentText());
        m_model->endGesture();
        return;
    }
}

void TemplateDesigner::addBand(BandKind kind)
{
    guarded([&] {
        QString dataset;
        // Master data is the one kind here that asks for a dataset; for the others the name stays
        // empty. The last listed dataset is the preset, so with HEAD and ITEMS the box opens on
        // ITEMS.
        if (kind == BandKind::MasterData) {
            QStringList names;
            for (const DatasetInfo &ds : m_context.datasets)
                names << ds.name;
            const auto chosen = askChoice(this, QStringLiteral("DatasetDialog"), QStringLiteral("数据区"), QStringLiteral("数据集："),
                                          names, names.isEmpty() ? QString() : names.back());
            // Leaves the guarded function before the model is changed, so a cancel adds no band
            // and keeps the current one.
            if (!chosen)
                return;
            dataset = *chosen;
        }
        // The model returns the reference of the new band, which becomes current so that the next
        // insertion goes there.
        setCurrentBand(m_model->addBand(kind, dataset));
    });
}

void TemplateDesigner::removeCurrentBand()
{
    const std::optional<BandRef> band = currentBand();
    if (!band)
        return;
    const Band *b = m_model->band(*band);
    // An empty band goes without a question. Otherwise the user must answer Yes; No is the preset,
    // so a hasty Enter keeps the objects.
    if (!b->objects.empty()
        && ui::question(QStringLiteral("区域[%1]里有%2个对象，确定删除这个区域吗？").arg(bandTitle(band->kind)).arg(b->objects.size()),
                        QStringLiteral("提示"), ui::Buttons::YesNo, ui::Answer::No, this)
               != ui::Answer::Yes)
        return;
    guarded([&] {
        // Looks at the other half of the group: for a header at its footer, for a footer at its
        // header. If a group has just a header, removing it removes the group; if it has both, the
        // footer stays and keeps the group alive.
        if (band->group >= 0 && !(band->kind == BandKind::GroupHeader ? m_model->reportTemplate().groups[band->group].footer
                                                                      : m_model->reportTemplate().groups[band->group].header))
            m_model->removeGroup(band->group); // its last band: the group goes with it
        else
            m_model->removeBand(*band);
    });
    // The remembered band is forgotten so that currentBand chooses anew, from the selection or the
    // remaining bands, and the status line shows that choice.
    m_currentBand.reset();
    refreshTitle();
}

void TemplateDesigner::addGroup()
{
    QStringList choices;
    for (const DatasetInfo &ds : m_context.datasets)
        for (const FieldInfo &f : ds.fields)
            choices << QLatin1Char('[') + DesignerModel::fieldExpression(ds.name, f.name) + QLatin1Char(']');
    // No preset is given, so the condition starts empty and the user picks a field or types one.
    // The model judges the text inside guarded, where a refusal becomes a warning.
    const auto by = askChoice(this, QStringLiteral("GroupDialog"), QStringLiteral("分组"), QStringLiteral("分组条件："), choices, {});
    if (!by)
        return;
    guarded([&] {
        const int group = m_model->addGroup(*by);
        // The header of the new group becomes current, so the next insertion lands in it.
        setCurrentBand({group, BandKind::GroupHeader});
    });
}

// Shows the page values in a form and hands them back to the model in one call. The values read at
// the start serve both to fill the form and as the base for the result.
void TemplateDesigner::pageSetup()
{
    const PageValues values = m_model->pageValues();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PageSetupDialog"));
    dialog.setWindowTitle(QStringLiteral("页面设置"));
    auto *title = new QLineEdit(values.title, &dialog);
    title->setObjectName(QStringLiteral("title"));
    auto *size = new QComboBox(&dialog);
    size->setObjectName(QStringLiteral("size"));
    for (const QString &name : paperSizeNames())
        size->addItem(name, name);
    // Shown under a translated label but stored as "Custom", the value enableCustom tests and the
    // template receives as its size name. The named sizes use their name for both.
    size->addItem(QStringLiteral("自定义"), QStringLiteral("Custom"));
    // findData gives -1 for a name that is not in the list; max turns that into 0, so the box has
    // a valid entry selected.
    size->setCurrentIndex(std::max(0, size->findData(values.page.sizeName)));
    auto spin = [&](const char *name, double value, double maximum) {
        auto *s = new QDoubleSpinBox(&dialog);
        s->setObjectName(QString::fromLatin1(name));
        s->setDecimals(1);
        s->setRange(0, maximum);
        s->setSuffix(QStringLiteral(" mm"));
        s->setValue(value);
        return s;
    };
    auto *width = spin("width", values.page.portraitSize.width(), 2000);
    auto *height = spin("height", values.page.portraitSize.height(), 5000);
    // Width and height can be edited just for a custom size. For a named size they are locked and
    // overwritten with its measures, so the form shows what will be stored. Switching from a named
    // size to custom keeps those numbers as a starting point.
    auto enableCustom = [=] {
        const bool custom = size->currentData().toString() == QLatin1String("Custom");
        width->setEnabled(custom);
        height->setEnabled(custom);
        if (!custom)
            if (const auto named = namedPaperSize(size->currentData().toString())) {
                width->setValue(named->width());
                height->setValue(named->height());
            }
    };
    QObject::connect(size, &QComboBox::currentIndexChanged, &dialog, enableCustom);
    // Called once by hand because the index was set before the signal was connected; without it
    // the fields would start enabled for a named size too.
    enableCustom();
    auto *orientation = new QComboBox(&dialog);
    orientation->setObjectName(QStringLiteral("orientation"));
    orientation->addItems({QStringLiteral("纵向"), QStringLiteral("横向")});
    orientation->setCurrentIndex(values.page.orientation == Orientation::Landscape ? 1 : 0);
    auto *left = spin("marginLeft", values.page.marginLeft, 500);
    auto *top = spin("marginTop", values.page.marginTop, 500);
    auto *right = spin("marginRight", values.page.marginRight, 500);
    auto *bottom = spin("marginBottom", values.page.marginBottom, 500);
    // Wider than the bounds, so a value beyond them is refused with its reason rather than cut.
    auto *rows = new QSpinBox(&dialog);
    rows->setObjectName(QStringLiteral("allRows"));
    rows->setRange(0, 100000);
    rows->setValue(values.allRows);
    auto *copies = new QSpinBox(&dialog);
    copies->setObjectName(QStringLiteral("copies"));
    copies->setRange(0, 100000);
    copies->setValue(values.copies);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("标题："), title);
    form->addRow(QStringLiteral("纸张："), size);
    form->addRow(QStringLiteral("宽度："), width);
    form->addRow(QStringLiteral("高度："), height);
    form->addRow(QStringLiteral("方向："), orientation);
    form->addRow(QStringLiteral("左边距："), left);
    form->addRow(QStringLiteral("上边距："), top);
    form->addRow(QStringLiteral("右边距："), right);
    form->addRow(QStringLiteral("下边距："), bottom);
    form->addRow(QStringLiteral("每页行数(0为自动)："), rows);
    form->addRow(QStringLiteral("打印份数："), copies);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(okCancel(&dialog));

    while (ui::runModal(dialog) == QDialog::Accepted) {
        // Starts from the values read at the beginning, so whatever PageValues holds beyond this
        // form is passed back unchanged.
        PageValues next = values;
        next.title = title->text().trimmed();
        next.page.sizeName = size->currentData().toString();
        // The size is kept as for portrait, and the orientation is stored separately; choosing 横向
        // does not swap the two numbers here.
        next.page.portraitSize = QSizeF(width->value(), height->value());
        next.page.orientation = orientation->currentIndex() == 1 ? Orientation::Landscape : Orientation::Portrait;
        next.page.marginLeft = left->value();
        next.page.marginTop = top->value();
        next.page.marginRight = right->value();
        next.page.marginBottom = bottom->value();
        next.allRows = rows->value();
        next.copies = copies->value();
        // The model checks the values and throws if it refuses them. The reason is shown and the
        // loop opens the same dialog again with the entries intact; success leaves the function at
        // once.
        try {
            m_model->setPageValues(next);
            return;
        } catch (const ReportError &e) {
            ui::warning(e.message(), QStringLiteral("提示"), this);
        }
    }
}

// Prefers the program's own preview, which can supply real data. Without one it lays the template
// out over datasets that have columns but no rows, gathering the names from the context and from
// the template itself.
std::optional<LaidOutReport> TemplateDesigner::layoutForPreview()
{
    const ReportTemplate &tpl = m_model->reportTemplate();
    if (m_context.preview)
        return m_context.preview(tpl, this);

    // Empty datasets of the listed fields and of every field the template names.
    std::map<QString, std::set<QString>> fields;
    for (const DatasetInfo &ds : m_context.datasets)
        for (const FieldInfo &f : ds.fields)
            fields[ds.name.toUpper()].insert(f.name.toUpper());
    auto scanBand = [&](const Band &b) {
        if (!b.dataset.isEmpty())
            fields[b.dataset.toUpper()];
        for (const ReportObject &o : b.objects) {
            collectFields(o.text, fields);
            // An image field is stored without brackets, so they are added here for parseText to
            // see an expression rather than literal text.
            if (!o.imageField.isEmpty())
                collectFields(QLatin1Char('[') + o.imageField + QLatin1Char(']'), fields);
        }
    };
    for (const Band &b : tpl.bands)
        scanBand(b);
    for (const Group &g : tpl.groups) {
        // A group condition can name a field that no object shows, so it is scanned as well as the
        // bands.
        collectFields(g.by, fields);
        if (g.header)
            scanBand(*g.header);
        if (g.footer)
            scanBand(*g.footer);
    }
    // Declared before the engine, which is given raw pointers to these datasets; locals are
    // destroyed in reverse order, so the datasets outlive the engine and its layout run.
    std::vector<std::unique_ptr<db::Dataset>> datasets;
    ReportEngine engine(tpl);
    for (const auto &[name, columns] : fields) {
        auto ds = std::make_unique<db::Dataset>();
        for (const QString &c : columns)
            ds->AddField(c, db::FieldType::String, 64);
        // Gives a dataset that is named but has no known fields one column, so that CreateDataSet
        // has a structure to build from.
        if (columns.empty())
            ds->AddField(QStringLiteral("ID"), db::FieldType::String, 64);
        ds->CreateDataSet();
        engine.registerDataset(name, ds.get());
        // Moving the unique_ptr into the vector leaves the dataset at its address, so the pointer
        // just registered stays valid.
        datasets.push_back(std::move(ds));
    }
    return engine.layout();
}

void TemplateDesigner::showPreview()
{
    guarded([&] {
        const std::optional<LaidOutReport> report = layoutForPreview();
        // An empty result means there is nothing to show, so no window opens and no message
        // appears.
        if (!report)
            return;
        // The report and the printer are declared before the preview dialog, so both still exist
        // when the dialog is destroyed.
        QPrinter printer(QPrinter::HighResolution);
        auto dialog = createPreview(*report, printer, this);
        ui::runModal(*dialog);
    });
}

// Reports whether the template reached the file, which reject relies on before it closes the
// window. It has its own catch instead of guarded because it must return that result and put its
// own heading before the reason.
bool TemplateDesigner::save()
{
    try {
        m_model->reportTemplate().saveFile(m_path);
    } catch (const ReportError &e) {
        ui::warning(QStringLiteral("保存失败！\n%1").arg(e.message()), QStringLiteral("提示"), this);
        return false;
    }
    // Reached after a successful write alone, so a failed save leaves the model dirty and the
    // question on closing still comes.
    m_model->markSaved();
    return true;
}

// Overrides the common way out: the close button of the toolbar calls it directly, and QDialog
// routes Escape and the window's close box through it too. An unchanged template closes without a
// question.
void TemplateDesigner::reject()
{
    if (m_model->isDirty()) {
        switch (ui::question(QString::fromUtf8(kCloseQuestion), QStringLiteral("提示"), ui::Buttons::YesNoCancel,
                             ui::Answer::Yes, this)) {
        case ui::Answer::Yes:
            // A failed save keeps the window open, so the edits are not lost with it.
            if (!save())
                return;
            break;
        case ui::Answer::No:
            break;
        // Covers Cancel and dismissing the question: returning without calling QDialog::reject
        // keeps the designer open.
        default:
            return;
        }
    }
    QDialog::reject();
}

} // namespace lumora::report::designer
