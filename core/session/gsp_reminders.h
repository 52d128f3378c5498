#pragma once

// The GSP reminders of Default.ini's [GSP] section: the monthly ones each a flag and a day of the
// month, with the day shown and used while its key is absent, so the options, the reminder
// settings and the start-up reminders read them alike.
namespace lumora::core::gsp_reminders {

inline constexpr char kSection[] = "GSP";

struct MonthlyReminder
{
    const char *flag;
    const char *dayKey;
    const char *defaultDay;
};

// Plans are made on the 1st, the work done on the 15th.
inline constexpr MonthlyReminder kRepairPlan{"ExecuteRepairPlan", "RepairPlan_Alert_Days", "1"};
inline constexpr MonthlyReminder kRepair{"ExecuteRepair", "Repair_Alert_Days", "15"};
inline constexpr MonthlyReminder kCheckPlan{"ExecuteCheckPlan", "CheckPlan_Alert_Days", "1"};
inline constexpr MonthlyReminder kCheck{"ExecuteCheck", "Check_Alert_Days", "15"};

// The daily checks of stock not maintained for 30 (ordinary) or 15 (key varieties) days.
inline constexpr char kRepairCommon[] = "RepairCommon";
inline constexpr char kRepairImportant[] = "RepairImportant";

} // namespace lumora::core::gsp_reminders
