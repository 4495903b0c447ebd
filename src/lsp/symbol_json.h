#pragma once
// The answer to textDocument/documentSymbol written straight as JSON text. A large module
// has thousands of symbols, and building them as Qt JSON objects first took twice as long
// as the whole analysis of the text; the answer is the largest the server sends.

#include "document.h"
#include "outline.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace lsp {

// Appends `text` as a JSON string, quotes included (RFC 8259 escapes).
void appendJsonString(QByteArray &out, const QString &text);

// The symbols as a JSON array: a DocumentSymbol tree when `hierarchical`, else
// SymbolInformation with `uri` and containerName. `stopped` is asked now and then; once it
// says so, the writing ends and the result is empty.
QByteArray documentSymbolsJson(const Outline &outline, bool hierarchical, const QString &uri,
                               PositionEncoding encoding, const std::function<bool()> &stopped);

}  // namespace lsp
