#pragma once

#include "agente/motor/pasta_do_projeto.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AcpCliente;

// The params of "fs/read_text_file".
struct LeituraDeArquivo {
    QString caminho;              // "path" in text form; "" when absent
    std::optional<qint64> linha;  // "line", a number truncated; none otherwise
    std::optional<qint64> limite; // "limit", likewise

    static LeituraDeArquivo deJson(const QJsonObject& params);
};

// The params of "fs/write_text_file".
struct GravacaoDeArquivo {
    QString caminho;  // "path" in text form; "" when absent
    QString conteudo; // "content" in text form; "" when absent

    static GravacaoDeArquivo deJson(const QJsonObject& params);
};

// The agent's file requests, confined to the project folder. A turn that only talks refuses
// them with a note the agent reads.
class ArquivosDoAgente : public QObject {
    Q_OBJECT
public:
    // `soConversa` says whether the running turn only talks.
    ArquivosDoAgente(PastaDoProjeto pasta, std::function<bool()> soConversa,
                     QObject* pai = nullptr);

    // "fs/read_text_file" and "fs/write_text_file".
    void registrar(AcpCliente& cliente);

    // {"content"}: the file's text, or the lines asked for. Refuses a path outside the project,
    // a missing file and one that is not UTF-8 text.
    QCoro::Task<QJsonObject> ler(LeituraDeArquivo pedido);
    // {}: the whole file replaced, its folders made. Refuses a path outside the project.
    QCoro::Task<QJsonObject> gravar(GravacaoDeArquivo pedido);

    // The lines [line-1, line-1+limit) of a text, both clamped; the whole text without either.
    static QString trechoDeLinhas(const QString& texto, std::optional<qint64> linha,
                                  std::optional<qint64> limite);

private:
    PastaDoProjeto m_pasta;
    std::function<bool()> m_soConversa;
};
