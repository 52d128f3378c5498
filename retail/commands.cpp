#include "retail/commands.h"

#include "retail/counter/counter_form.h"
#include "retail/counter/counter_return_form.h"
#include "retail/prescriptions/prescription_form.h"
#include "retail/prescriptions/prescription_options_form.h"
#include "retail/prescriptions/prescription_picker_form.h"
#include "retail/review/prescription_registration_form.h"
#include "retail/review/prescription_review_form.h"
#include "retail/shift/shift_handover_form.h"
#include "retail/shift/shift_lists_form.h"
#include "core/session/session.h"
#include "sales/lines/prescriptions.h"
#include "shell/main/main_window.h"

#include <QLabel>
#include <QPointer>

namespace lumora::retail {

core::FormCommands RetailCommands()
{
    core::FormCommands commands;
    for (const char *command : {"FZ_XS", "QT_XS"})
        commands.push_back({QLatin1String(command), {}, [](QWidget *o) { return new TFormXS_XSD_POS(o); }});
    for (const char *command : {"FZ_TH", "QT_TH"})
        commands.push_back({QLatin1String(command), {}, [](QWidget *o) { return new TFormXS_THD_POS(o); }});
    commands.push_back({QStringLiteral("FZ_JB"), {}, [](QWidget *o) -> QDialog * {
                            TFormXS_JBD *form = TFormXS_JBD::CreateForProgram(o, QStringLiteral("后台"));
                            // The back office shows the incoming cashier's rights and name.
                            QPointer<shell::TFormMain> main = qobject_cast<shell::TFormMain *>(o);
                            QObject::connect(form, &QDialog::accepted, form, [main] {
                                if (!main)
                                    return;
                                main->ApplyMenuRights();
                                if (QLabel *panel = main->StatusPanel(1))
                                    panel->setText(QStringLiteral("操作员:") + core::Session().OperatorName);
                            });
                            return form;
                        }});
    // The point-of-sale menu refreshes its own status panel on Accepted.
    commands.push_back({QStringLiteral("QT_JB"), {}, [](QWidget *o) -> QDialog * {
                            return TFormXS_JBD::CreateForProgram(o, QStringLiteral("前台"));
                        }});
    // The counter's "销售明细": a pop-up chooses the list, nothing runs when none is chosen.
    commands.push_back({QStringLiteral("QT_XSMX"), {}, [](QWidget *o) { return ChooseShiftList(o); }});
    // The document opener shows a stored handover.
    RegisterShiftListForms();
    RegisterPrescriptionWindow();
    RegisterPrescriptionOptionWindows();
    RegisterPrescriptionLinks();
    commands.push_back({QStringLiteral("FZ_YCSF"), core::MenuForm<TFormXS_CF_Manager>, {}});
    commands.push_back({QStringLiteral("FZ_BDCF"),
                        [](QWidget *o) { return new TFormXS_CF_BDCF(o, sales::RegisteredPrescriptionWindows().choose); },
                        {}});
    return commands;
}

} // namespace lumora::retail
