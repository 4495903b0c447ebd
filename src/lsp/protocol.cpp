/*
 * Reads typed members out of a message's JSON and turns request ids into string keys. A member
 * that is missing or of another type ends the read with a RequestError naming it, so callers need
 * no checks of their own.
 */
#include "protocol.h"

#include <cmath>

namespace lsp {

namespace {

[[noreturn]] void invalid(const char *key, const char *what)
{
    throw RequestError{
        ErrorCodes::InvalidParams,
        QStringLiteral("`%1` must be %2").arg(QLatin1String(key), QLatin1String(what))};
}

}  // namespace

QJsonObject objectAt(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isObject())
        invalid(key, "an object");
    return value.toObject();
}

QJsonArray arrayAt(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        invalid(key, "an array");
    return value.toArray();
}

QString stringAt(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        invalid(key, "a string");
    return value.toString();
}

int intAt(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // The default 0.5 is no integer, so it can never pass for a value. The range is tested before
    // the cast, which is undefined for a double outside int.
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || number != std::floor(number) || number < -2147483648.0
        || number > 2147483647.0)
        invalid(key, "an integer");
    return int(number);
}

QJsonObject asObject(const QJsonValue &value, const char *what)
{
    if (!value.isObject())
        invalid(what, "an object");
    return value.toObject();
}

QString idKey(const QJsonValue &id)
{
    if (id.isString())
        return QLatin1Char('s') + id.toString();
    // The prefixes keep 1 (`n1`) apart from "1" (`s1`), and 17 digits tell any two doubles apart.
    return QLatin1Char('n') + QString::number(id.toDouble(), 'g', 17);
}

}  // namespace lsp
