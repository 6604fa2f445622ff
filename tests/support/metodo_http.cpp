/*
 * Gives the upper-case name of a request's HTTP method, one fixed string per case.
 */
#include "support/metodo_http.h"

QByteArray nomeDoMetodo(QHttpServerRequest::Method metodo) {
    switch (metodo) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    // CONNECT, TRACE and an unknown method end here, so the result is never empty.
    default:
        return "OTHER";
    }
}
