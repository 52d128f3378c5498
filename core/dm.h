#pragma once

// The data module: the one header a form includes for the shared data services — connections,
// scratch queries, session and settings, rights, document numbers and the operation log, line
// arithmetic, numeric entry and text routines, partner balances and approval checks, the form
// frame and hot keys, grid layouts, look-ups, checks, paging, the period panel and the query-condition
// dialog, codes, the HTTP clients, print formats, print variables, receipts and spreadsheet export.

#include "core/session/data_module.h"
#include "core/session/document_data.h"
#include "core/figures/balances.h"
#include "core/pickers/choice_jb.h"
#include "core/text/codes.h"
#include "core/pickers/drug_pickers.h"
#include "core/printing/export.h"
#include "core/forms/field_binder.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/forms/hotkeys.h"
#include "core/figures/line_arithmetic.h"
#include "core/lists/lookups.h"
#include "core/text/md5.h"
#include "core/session/messages.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/lists/paging.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/pickers.h"
#include "core/printing/print_format.h"
#include "core/printing/print_format_managers.h"
#include "core/printing/print_variables.h"
#include "core/printing/receipts.h"
#include "core/session/rights.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/lists/period_panel.h"
#include "core/lists/query_conditions.h"
#include "core/trade/supervision.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/ini/ini_file.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
