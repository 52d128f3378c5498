#pragma once

#include <QString>

#include <stdexcept>

namespace lumora::core {

// A business rule refused an operation; what() and message() carry the text shown to the user.
// Raised inside a transaction, it rolls the transaction back like a database error.
class BusinessError : public std::runtime_error
{
public:
    explicit BusinessError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace lumora::core
