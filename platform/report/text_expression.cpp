/*
 * Cuts report text at its square brackets and classifies what each pair holds. parseText walks the
 * text once and hands each bracketed piece to expression, which uses parseReference to split
 * dataset and field. Nothing is rejected: content that fits no known form becomes a variable. Each
 * part keeps its text as written, so joining the parts gives the input again.
 */
#include "platform/report/text_expression.h"

#include <QRegularExpression>

namespace lumora::report {
namespace {

bool parseReference(const QString &text, QString *dataset, QString *field)
{
    // The quoted form allows spaces around the dot and inside the field name, the bare form none:
    // SQL_MX . "JE" matches, SQL_MX . JE does not.
    static const QRegularExpression quoted(QStringLiteral(R"re(^([^\s."\[\]()]+)\s*\.\s*"([^"]+)"$)re"));
    static const QRegularExpression bare(QStringLiteral(R"re(^([^\s."\[\]()]+)\.([^\s."\[\]()]+)$)re"));
    for (const QRegularExpression *re : {&quoted, &bare}) {
        const QRegularExpressionMatch m = re->match(text);
        if (m.hasMatch()) {
            *dataset = m.captured(1);
            *field = m.captured(2).trimmed();
            return true;
        }
    }
    return false;
}

TextPart expression(const QString &written)
{
    // The inner group is lazy, so blanks before the closing parenthesis are left out. If the
    // argument is no reference, as in SUM(5), the whole text becomes a variable.
    static const QRegularExpression aggregate(QStringLiteral(R"re(^(SUM|COUNT)\s*\(\s*(.*?)\s*\)$)re"),
                                              QRegularExpression::CaseInsensitiveOption);
    TextPart part;
    part.text = written;
    const QString inner = written.mid(1, written.size() - 2).trimmed();
    const QString upper = inner.toUpper();
    if (upper == QLatin1String("PAGE#")) {
        part.kind = TextPart::Kind::Page;
    } else if (upper == QLatin1String("TOTALPAGES#")) {
        part.kind = TextPart::Kind::TotalPages;
    } else if (upper == QLatin1String("LINE#")) {
        part.kind = TextPart::Kind::Line;
    } else if (const QRegularExpressionMatch m = aggregate.match(inner);
               m.hasMatch() && parseReference(m.captured(2), &part.dataset, &part.field)) {
        part.kind = m.captured(1).toUpper() == QLatin1String("SUM") ? TextPart::Kind::Sum : TextPart::Kind::Count;
    } else if (parseReference(inner, &part.dataset, &part.field)) {
        part.kind = TextPart::Kind::Field;
        part.name = inner;
    } else {
        part.kind = TextPart::Kind::Variable;
        part.name = inner;
    }
    return part;
}

} // namespace

std::vector<TextPart> parseText(const QString &text)
{
    std::vector<TextPart> parts;
    QString literal;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), pos);
        // The first "]" closes, so brackets do not nest: [a[b]c] gives the expression [a[b] and
        // the literal c].
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0) {
            literal += text.mid(pos);
            break;
        }
        literal += text.mid(pos, open - pos);
        // Adjacent expressions get no empty literal between them.
        if (!literal.isEmpty()) {
            parts.push_back({TextPart::Kind::Literal, literal, {}, {}, {}});
            literal.clear();
        }
        parts.push_back(expression(text.mid(open, close - open + 1)));
        pos = close + 1;
    }
    if (!literal.isEmpty())
        parts.push_back({TextPart::Kind::Literal, literal, {}, {}, {}});
    return parts;
}

} // namespace lumora::report
