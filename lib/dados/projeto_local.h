#pragma once

#include "dados/mensagem.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Kind of a project, stored by name: append new kinds, never rename one.
enum class TipoProjeto {
    web,     // a Node web project
    flutter, // a Flutter project
    outro,   // anything else
    pessoal, // the personal assistant's folder
};

QString nomeDoTipoProjeto(TipoProjeto tipo);
// The kind with that name; `web` when no kind has it.
TipoProjeto tipoProjetoDoNome(const QString& nome);

// What a new project record is made from; everything else starts at its default.
struct NovoProjeto {
    QString nome;
    QString pasta;
    TipoProjeto tipo = TipoProjeto::web;
    bool soLocal = false;
    std::optional<qint64> idSite = std::nullopt;
    std::optional<QString> subdominio = std::nullopt;
};

// One project on this machine: its folder plus what the application keeps about it.
// Projetos owns the instances; screens and jobs hold shared pointers to them, so an
// instance outlives its removal from the list.
struct ProjetoLocal {
    QString id;            // unique in the list; names the folder of stored data
    QString nome;          // shown to the person
    QString pasta;         // absolute path of the project folder
    qint64 criado = 0;     // epoch seconds
    qint64 atualizado = 0; // epoch seconds of the last change; the list sorts by it
    TipoProjeto tipo = TipoProjeto::web;
    std::optional<qint64> idSite;
    std::optional<QString> subdominio;
    std::optional<QString> urlPublicada;
    bool soLocal = false;      // never registered on the site by itself
    QList<Mensagem> mensagens; // not in "projetos.json"; filled by Projetos::carregarConversa

    // Whether `pasta` is a folder right now (the screens mark a project whose folder is gone).
    bool existeNoDisco() const;

    // A record made at `agora` (epoch seconds): created and updated then, not published, no
    // conversation. The one way a new record is built.
    static ProjetoLocal novo(QString id, NovoProjeto dados, qint64 agora);

    // The object of "projetos.json", its keys in the file's order: optional keys only when
    // set, "so_local" only when true.
    JsonOrdenado paraJsonOrdenado() const;
    QJsonObject paraJson() const;
    // Throws ErroFormato on a value of the wrong JSON type.
    static ProjetoLocal doJson(const QJsonObject& o);
};

using ProjetoLocalPtr = std::shared_ptr<ProjetoLocal>;

// One file of the files view.
struct ArquivoDoProjeto {
    QString caminho; // relative to the project folder, "/" separated
    qint64 tamanho = 0;
    bool operator==(const ArquivoDoProjeto&) const = default;
};
