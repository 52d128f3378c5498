/*
 * Fills the module registry with the retail windows. Commands map a menu identifier to a factory
 * that builds the window for a given owner. List windows map a window name to a frame definition,
 * default arguments and a function that fills a dataset for the chosen dates. The prescription and
 * shift registrations in between make windows available to callers that look them up later.
 * Nothing is opened here; the lambdas run when a command or list is used.
 */
#include "retail/commands.h"

#include "retail/counter/counter_form.h"
#include "retail/counter/counter_return_form.h"
#include "retail/prescriptions/prescription_form.h"
#include "retail/prescriptions/prescription_options_form.h"
#include "retail/prescriptions/prescription_picker_form.h"
#include "retail/review/prescription_registration.h"
#include "retail/review/prescription_registration_form.h"
#include "retail/review/prescription_review_form.h"
#include "retail/shift/shift_handover.h"
#include "retail/shift/shift_handover_form.h"
#include "retail/shift/shift_lists.h"
#include "retail/shift/shift_lists_form.h"
#include "core/session/session.h"
#include "sales/lines/prescriptions.h"
#include "shell/main/main_window.h"

#include <QLabel>
#include <QPointer>

namespace lumora::retail {

void RegisterRetail(forms::ModuleRegistry &modules)
{
    // Both programs' identifiers lead to the same window, so a change to the form shows in both.
    for (const char *command : {"FZ_XS", "QT_XS"})
        modules.addCommand({QLatin1String(command), {}, [](QWidget *o) { return new TFormXS_XSD_POS(o); }});
    for (const char *command : {"FZ_TH", "QT_TH"})
        modules.addCommand({QLatin1String(command), {}, [](QWidget *o) { return new TFormXS_THD_POS(o); }});
    modules.addCommand({QStringLiteral("FZ_JB"), {}, [](QWidget *o) -> QDialog * {
                            TFormXS_JBD *form = TFormXS_JBD::CreateForProgram(o, QStringLiteral("后台"));
                            // The back office shows the incoming cashier's rights and name.
                            QPointer<shell::TFormMain> main = qobject_cast<shell::TFormMain *>(o);
                            // The form is the context object, so the connection ends with it. The
                            // main window is held by a QPointer, and when it is gone, or the owner
                            // was of another class and the cast gave null, nothing is refreshed.
                            QObject::connect(form, &QDialog::accepted, form, [main] {
                                if (!main)
                                    return;
                                main->ApplyMenuRights();
                                // The handover has changed the session by now, so the name read
                                // here is that of the incoming operator.
                                if (QLabel *panel = main->StatusPanel(1))
                                    panel->setText(QStringLiteral("操作员:") + core::Session().OperatorName);
                            });
                            return form;
                        }});
    // The point-of-sale menu refreshes its own status panel on Accepted.
    modules.addCommand({QStringLiteral("QT_JB"), {}, [](QWidget *o) -> QDialog * {
                            return TFormXS_JBD::CreateForProgram(o, QStringLiteral("前台"));
                        }});
    // The counter's "销售明细": a pop-up chooses the list, nothing runs when none is chosen.
    modules.addCommand({QStringLiteral("QT_XSMX"), {}, [](QWidget *o) { return ChooseShiftList(o); }});
    // The document opener shows a stored handover.
    RegisterShiftListForms();
    RegisterPrescriptionWindow();
    RegisterPrescriptionOptionWindows();
    RegisterPrescriptionLinks();
    // This command and the next give their factory in the second place and leave the third empty,
    // the reverse of those above. The chooser of FZ_BDCF is read when the command runs, so it is
    // the one registered by then.
    modules.addCommand({QStringLiteral("FZ_YCSF"), core::MenuForm<TFormXS_CF_Manager>, {}});
    modules.addCommand({QStringLiteral("FZ_BDCF"),
                        [](QWidget *o) { return new TFormXS_CF_BDCF(o, sales::RegisteredPrescriptionWindows().choose); },
                        {}});

    modules.addListWindow({QStringLiteral("TFormXS201"), HandoverListWindow, {{QStringLiteral("department"), QStringLiteral("%")}},
                           [](db::Dataset &rows, const forms::ListArguments &arguments, const forms::ListRun &run) {
                               OpenHandoverList(rows, run.from, run.to, arguments.value(QStringLiteral("department")));
                           }});
    // The frame is built for the number that is also the default argument; keep the two alike.
    modules.addListWindow({QStringLiteral("TFormXS204"), [] { return HandoverLinesWindow(QStringLiteral("J1")); },
                           {{QStringLiteral("number"), QStringLiteral("J1")}},
                           [](db::Dataset &rows, const forms::ListArguments &arguments, const forms::ListRun &) {
                               OpenHandoverLines(rows, arguments.value(QStringLiteral("number")));
                           }});
    // Arguments and dates are ignored here: the list shows the sales not handed over yet, whatever
    // was chosen.
    modules.addListWindow({QStringLiteral("TFormXS202"), ShiftDocumentsWindow, {},
                           [](db::Dataset &rows, const forms::ListArguments &, const forms::ListRun &) {
                               OpenShiftDocuments(rows, ShiftSales, ShiftScope::NotHandedOver, true);
                           }});
    // Its rows are the drugs' figures, written into the frame's columns.
    modules.addListWindow({QStringLiteral("TFormXS203"), ShiftDrugsWindow, {},
                           [](db::Dataset &rows, const forms::ListArguments &arguments, const forms::ListRun &run) {
                               // The result of this call is not used. It works on the connection
                               // that the list reads next, so it has to stay ahead of RunList().
                               ShiftDrugs(*rows.GetConnection(), ShiftScope::NotHandedOver, QStringLiteral("%"));
                               forms::RunList(*rows.GetConnection(), ShiftDrugsWindow(), arguments, run, rows);
                           }});
    modules.addListWindow({QStringLiteral("TFormXS_CF_BDCF"), PrescriptionRegistrationWindow,
                           {{QStringLiteral("department"), QStringLiteral("%")}},
                           [](db::Dataset &rows, const forms::ListArguments &arguments, const forms::ListRun &run) {
                               // Only the dates and the department come from the window; the
                               // filter's other settings keep their initial values.
                               RegistrationFilter filter;
                               filter.from = run.from;
                               filter.to = run.to;
                               filter.department = arguments.value(QStringLiteral("department"));
                               OpenRegistrationSales(rows, filter);
                           }});
}

} // namespace lumora::retail
