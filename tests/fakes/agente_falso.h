#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The scripted fake agent (tests/fakes/agente_falso.py, whose header documents the script
// format) seen from C++: writes a script into a test's folder and gives the program and
// arguments that play it, and what the fake read.
//
//     AgenteFalso falso(amb.raiz(), {AgenteFalso::espera({{"method", "initialize"}}),
//                                    AgenteFalso::responde({{"protocolVersion", 1}})});
//     co_await cliente.iniciar(falso.programa(), falso.argumentos(), pasta, {});
class AgenteFalso {
public:
    AgenteFalso(const QString& pasta, const QJsonArray& roteiro);

    static QString python(); // the Python 3 interpreter
    static QString script(); // path of agente_falso.py
    QString programa() const { return python(); }
    QStringList argumentos() const { return {script(), m_roteiro, m_registro}; }
    QString registro() const { return m_registro; }
    // Lines the fake read so far, parsed (lines that are not JSON objects are left out).
    QList<QJsonObject> recebidas() const;

    // Step builders.
    static QJsonObject espera(const QJsonObject& padrao, const QString& nome = {});
    static QJsonObject envia(const QJsonObject& mensagem);
    // Answers the last expected request with this result.
    static QJsonObject responde(const QJsonObject& resultado = {});
    static QJsonObject respondeErro(qint64 codigo, const QString& mensagem);
    // A notification "session/update" with {"sessionId": sessao, "update": update}.
    static QJsonObject atualiza(const QString& sessao, const QJsonObject& update);
    // A request of the agent.
    static QJsonObject pede(const QJsonValue& id, const QString& metodo, const QJsonObject& params);
    static QJsonObject bruto(const QString& texto);
    // Writes the file at that point of the script.
    static QJsonObject grava(const QString& caminho, const QString& texto);
    static QJsonObject dorme(int ms);
    // Holds the script until the file exists: the test makes it once it has acted meanwhile.
    static QJsonObject esperaArquivo(const QString& caminho);
    static QJsonObject sai(int codigo);
    // Dies by the signal, as a crash or an outside kill ends it.
    static QJsonObject morrePorSinal(int sinal);

private:
    QString m_roteiro;
    QString m_registro;
};
