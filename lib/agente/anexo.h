#pragma once

#include "base/json_ordenado.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// A file the person attached to a request, by its absolute path. The file is read only when
// its content block is made, right before the prompt that carries it.
struct Anexo {
    QString caminho;

    Anexo() = default;
    explicit Anexo(QString caminho) : caminho(std::move(caminho)) {}

    // The MIME type by the extension of the file name (lower case): images, PDF, JSON,
    // Markdown, CSV, HTML, CSS and JavaScript by name, "text/plain" for anything else.
    QString mime() const;
    // The file name, without its folder.
    QString nome() const;

    bool operator==(const Anexo& outro) const { return caminho == outro.caminho; }
};

// One protocol content block per attachment, in order: a small image as an image, a small
// text file as an embedded text resource, anything else as a link to the file, and a file
// that is gone or cannot be read as a note telling the agent so. Members are in the order the
// agent's protocol lists them. Never fails.
QCoro::Task<QList<JsonOrdenado>> blocosDosAnexos(QList<Anexo> anexos);
