#pragma once

#include <QByteArray>
#include <QHttpServerRequest>

// The method of a request to a fake server as its name ("GET", "POST", ...; "OTHER" for the
// rest), the way the fakes record what they were sent.
QByteArray nomeDoMetodo(QHttpServerRequest::Method metodo);
