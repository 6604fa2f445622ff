/*
 * Turns a list of steps into a JSON script on disk and reads back a log that holds one JSON
 * message per line. The static builders make the step objects, and their order in the array given
 * to the constructor is their order in the script. The constructor writes the script at once, so
 * the paths in argumentos can be used as soon as it returns, while recebidas reads the log anew on
 * each call.
 */
#include "fakes/agente_falso.h"

#include "caminhos_de_teste.h"
#include "support/ambiente_teste.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

AgenteFalso::AgenteFalso(const QString& pasta, const QJsonArray& roteiro) {
    // One random name of eight characters ties the script to its log and lets several fakes share
    // a folder without overwriting each other's files.
    const QString nome = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    m_roteiro = pasta + u"/roteiro-"_s + nome + u".json"_s;
    m_registro = pasta + u"/recebidas-"_s + nome + u".jsonl"_s;
    escreverArquivo(m_roteiro, QJsonDocument(roteiro).toJson());
}

QString AgenteFalso::python() {
    // The system interpreter first: a version-manager shim may depend on the real HOME.
    if (QFileInfo(u"/usr/bin/python3"_s).isExecutable())
        return u"/usr/bin/python3"_s;
    return QStandardPaths::findExecutable(u"python3"_s);
}

QString AgenteFalso::script() {
    return QStringLiteral(TOLVENDO_TESTS_DIR) + u"/fakes/agente_falso.py"_s;
}

QList<QJsonObject> AgenteFalso::recebidas() const {
    QList<QJsonObject> r;
    // The empty piece after a final newline, or a line still half written, does not parse and is
    // dropped; a later call can read it whole.
    for (const QByteArray& linha : lerArquivo(m_registro).split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(linha);
        if (doc.isObject())
            r << doc.object();
    }
    return r;
}

QJsonObject AgenteFalso::espera(const QJsonObject& padrao, const QString& nome) {
    QJsonObject passo{{u"espera"_s, padrao}};
    if (!nome.isEmpty())
        passo.insert(u"nome"_s, nome);
    return passo;
}

QJsonObject AgenteFalso::envia(const QJsonObject& mensagem) {
    return {{u"envia"_s, mensagem}};
}

QJsonObject AgenteFalso::responde(const QJsonObject& resultado) {
    // "$id" goes into the script as this literal text, because the real request id is not known
    // when the steps are built.
    return envia({{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, u"$id"_s}, {u"result"_s, resultado}});
}

QJsonObject AgenteFalso::respondeErro(qint64 codigo, const QString& mensagem) {
    return envia({{u"jsonrpc"_s, u"2.0"_s},
                  {u"id"_s, u"$id"_s},
                  {u"error"_s, QJsonObject{{u"code"_s, codigo}, {u"message"_s, mensagem}}}});
}

QJsonObject AgenteFalso::atualiza(const QString& sessao, const QJsonObject& update) {
    return envia({{u"jsonrpc"_s, u"2.0"_s},
                  {u"method"_s, u"session/update"_s},
                  {u"params"_s, QJsonObject{{u"sessionId"_s, sessao}, {u"update"_s, update}}}});
}

QJsonObject AgenteFalso::pede(const QJsonValue& id, const QString& metodo,
                              const QJsonObject& params) {
    return envia(
        {{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, id}, {u"method"_s, metodo}, {u"params"_s, params}});
}

// The text is stored as a plain string, so it need not be valid JSON.
QJsonObject AgenteFalso::bruto(const QString& texto) {
    return {{u"bruto"_s, texto}};
}
QJsonObject AgenteFalso::grava(const QString& caminho, const QString& texto) {
    return {{u"grava"_s, caminho}, {u"texto"_s, texto}};
}
QJsonObject AgenteFalso::dorme(int ms) {
    return {{u"dorme"_s, ms}};
}
QJsonObject AgenteFalso::esperaArquivo(const QString& caminho) {
    return {{u"espera_arquivo"_s, caminho}};
}
QJsonObject AgenteFalso::sai(int codigo) {
    return {{u"sai"_s, codigo}};
}

QJsonObject AgenteFalso::morrePorSinal(int sinal) {
    return {{u"sinal"_s, sinal}};
}
