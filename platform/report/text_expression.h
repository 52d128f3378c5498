#pragma once

#include <QString>

#include <vector>

namespace lumora::report {

// A text object's text split into literal runs and bracketed expressions.
struct TextPart
{
    enum class Kind { Literal, Field, Variable, Page, TotalPages, Line, Sum, Count };
    Kind kind = Kind::Literal;
    QString text;    // Literal: the text; otherwise the bracketed text as written, brackets included
    QString name;    // Variable: the name asked of the resolver
    QString dataset; // Field, Sum, Count
    QString field;
};

// "[" without a closing "]" is literal text. NAME."FIELD" and NAME.FIELD are field references
// (a Field part names the dataset even when none of that name is registered; the engine then
// asks the resolver for the whole name).
std::vector<TextPart> parseText(const QString &text);

} // namespace lumora::report
