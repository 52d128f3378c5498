#pragma once

namespace lumora::db {
class Connection;
}
namespace lumora::forms {
class ModuleRegistry;
}

// The demonstration set's stock: a few receiving notes from its suppliers, saved and audited as the
// receiving window does, so that every stock row of a fresh set comes from an audited note.
namespace lumora::app {

// Runs on the new set's main connection, after its rows are loaded. Throws on a refused note.
void FillDemonstrationStock(db::Connection &connection);
// Whichever program starts first makes the demonstration set: both install the filler.
void RegisterDemonstration(forms::ModuleRegistry &modules);

} // namespace lumora::app
