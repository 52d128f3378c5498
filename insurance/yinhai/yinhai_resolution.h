#pragma once

#include <QString>

namespace lumora::db {
class Connection;
}

namespace lumora::insurance::yinhai {

// The validation code of the audited return whose business serial is `serial` ("" when none):
// such a trade is confirmed, any other of the front end's list cancelled.
QString AuditedReturnValidation(db::Connection &c, const QString &serial);
// The front end's list confirmed or cancelled `serial`: the journal's rows of that serial close.
void CloseListedSerial(db::Connection &c, const QString &serial, bool confirmed);

void RegisterYinhaiResolution();

} // namespace lumora::insurance::yinhai
