#pragma once
// The protocol's fixed numbers and the reading of a message's parameters, where a wrong
// shape is InvalidParams.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace lsp {

namespace ErrorCodes {
inline constexpr int ParseError = -32700;
inline constexpr int InvalidRequest = -32600;
inline constexpr int MethodNotFound = -32601;
inline constexpr int InvalidParams = -32602;
inline constexpr int InternalError = -32603;
inline constexpr int ServerNotInitialized = -32002;
inline constexpr int RequestCancelled = -32800;
}  // namespace ErrorCodes

// A request that cannot be answered with a result: thrown by a handler, answered as the
// response's error.
struct RequestError {
    int code = ErrorCodes::InvalidParams;
    QString message;
};

// Members of the parameters, each either of its type or a RequestError (InvalidParams)
// naming the member.
QJsonObject objectAt(const QJsonObject &object, const char *key);
QJsonArray arrayAt(const QJsonObject &object, const char *key);
QString stringAt(const QJsonObject &object, const char *key);
int intAt(const QJsonObject &object, const char *key);
QJsonObject asObject(const QJsonValue &value, const char *what);

// A request id as a key (numbers and strings kept apart).
QString idKey(const QJsonValue &id);

}  // namespace lsp
