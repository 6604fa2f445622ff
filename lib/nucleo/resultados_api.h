#pragma once

#include "nucleo/modelos.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Records that the service calls of Api answer with (besides the models themselves).

// Api::uso: the service's clock and the usage snapshot.
struct LeituraDeUso {
    qint64 agora = 0; // epoch seconds, 0 when the service did not say
    Uso uso;
};

// Api::extrato: the first page of the usage statement.
struct Extrato {
    QList<LinhaUso> itens;
    qint64 paginas = 1;
    qint64 somaMilli = 0;
};

// One message of a project's conversation as the site keeps it.
struct MensagemSite {
    qint64 criado = 0; // epoch seconds
    QString papel = QStringLiteral("usuario");
    QString texto;
    bool operator==(const MensagemSite&) const = default;
};

// Api::detalheDoProjetoSite.
struct DetalheProjetoSite {
    QList<MensagemSite> mensagens;
    ProjetoSite projeto;
    std::optional<QString> urlPublicada;
};

// Api::parear: the service key of this machine and its device number.
struct Pareamento {
    QString chave;
    qint64 dispositivo = 0;
};

// Api::estadoPorChave and Api::eu.
struct ContaEUso {
    Conta conta;
    Uso uso;
};

// Api::skills: whether to harvest skills after a build, and the stored skills (objects
// with "nome", "descricao" and "corpo").
struct SkillsDaConta {
    bool colher = false;
    QList<QJsonObject> skills;
};

// Api::verificarSubdominio.
struct VerificacaoSubdominio {
    bool livre = false;
    std::optional<QString> motivo;   // e.g. "em_uso"
    std::optional<QString> sugestao; // another address the service offers
};

// Api::publicarNoSite.
struct Publicacao {
    QString subdominio;
    QString url;
};
