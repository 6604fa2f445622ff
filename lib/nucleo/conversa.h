#pragma once

#include "base/erro.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// One earlier exchange of a project's conversation; `papel` "usuario" marks the person's words.
struct EntradaDoHistorico {
    QString papel;
    QString texto;
};

// The failure of Conversa::responder: "rede", "creditos", "limite" or "ia".
class ErroConversa : public Erro {
public:
    explicit ErroConversa(QString codigo) : Erro(std::move(codigo)) {}
    QString tipo() const override { return QStringLiteral("conversa"); }
    // "ErroConversa(<codigo>)"
    QString texto() const { return QStringLiteral("ErroConversa(%1)").arg(codigo()); }
};

// One completion of the service's OpenAI-compatible chat endpoint under `base`, for
// machine-read answers: the content of the first choice ("" when a level is missing).
// Raises Erro "http" ("http <status>") for a status other than 200, Erro "rede" for a
// transport failure or the time limit, ErroFormato for a body that is not JSON.
QCoro::Task<QString> chatNoProxy(QString chave, QString base, QString modelo, QString sistema,
                                 QString usuario);

// The short conversational answer of the service's model, without the coding agent.
class Conversa {
public:
    // Never blank. Raises ErroConversa, or any error it does not classify.
    static QCoro::Task<QString> responder(QList<EntradaDoHistorico> historico, QString chave,
                                          QString pasta, QString texto);
    // The project's files (at most 60) and the external hosts its source calls.
    static QCoro::Task<QString> arquivosDoProjeto(QString pasta);

private:
    static QList<EntradaDoHistorico> _ultimas(const QList<EntradaDoHistorico>& historico);
};
