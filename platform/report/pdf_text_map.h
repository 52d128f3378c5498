#pragma once

#include <QString>

namespace lumora::report {

// Qt's PDF writer tells readers which character each embedded glyph stands for by the lowest
// code point the font maps to that glyph. CJK fonts map a radical (U+2E80-U+2FDF) and its
// ideograph to one glyph, so text copied or searched in our PDFs would read "⼈⺠" for "人民".
// This rewrites those entries of the PDF's character maps to the ideograph the CJK families
// draw with the same glyph. Entries keep their length, so the file's offsets stay valid.
// Returns false when the file cannot be read or written back.
bool fixPdfTextMapping(const QString &path, QString *error = nullptr);

} // namespace lumora::report
