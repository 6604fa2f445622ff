#pragma once

// What the tests of the project jobs share: a bench whose jobs' engines play the scripted fake
// agent beside the fake service, and readings of a conversation and of the analytics queue.

#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "fakes/agente_falso.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/partida_teste.h"
#include "support/roteiro_do_agente.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <optional>

namespace trabalhos_teste {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using F = AgenteFalso;
using roteiro::fimDoPrompt;
using roteiro::mais;
using roteiro::textosDosPrompts;

// One turn as the fake sees it: the model option, the prompt, `durante`, and the prompt's end
// with `motivo` (none: `durante` ends it).
inline QJsonArray turno(const QJsonArray& durante, const QString& motivo = u"end_turn"_s) {
    QJsonArray r{F::espera({{"method"_L1, u"session/set_config_option"_s}}), F::responde(),
                 F::espera({{"method"_L1, u"session/prompt"_s}}, u"p"_s)};
    r = mais(r, durante);
    if (!motivo.isEmpty())
        r << fimDoPrompt(motivo);
    return r;
}

// The agent's question before running `comando`.
inline QJsonObject perguntaDeComando(const QString& comando) {
    const QJsonArray opcoes{
        QJsonObject{
            {"optionId"_L1, u"once"_s}, {"kind"_L1, u"allow_once"_s}, {"name"_L1, u"Permitir"_s}},
        QJsonObject{
            {"optionId"_L1, u"reject"_s}, {"kind"_L1, u"reject_once"_s}, {"name"_L1, u"Não"_s}}};
    return {{"sessionId"_L1, u"ses_1"_s},
            {"options"_L1, opcoes},
            {"toolCall"_L1, QJsonObject{{"toolCallId"_L1, u"call_1"_s},
                                        {"kind"_L1, u"execute"_s},
                                        {"title"_L1, u"bash"_s},
                                        {"rawInput"_L1, QJsonObject{{"command"_L1, comando}}}}}};
}

inline QString descrever(const QList<Mensagem>& conversa) {
    QStringList r;
    for (const Mensagem& m : conversa)
        r << u"%1%2 %3 [%4] erro=%5 passos=%6"_s
                 .arg(m.papel, m.naFila ? u"(fila)"_s : QString(), QString::number(m.criado),
                      m.texto, m.erro.value_or(u"-"_s))
                 .arg(m.passos.size());
    return r.join(u'\n');
}

inline QStringList papeis(const QList<Mensagem>& conversa, const QString& papel) {
    QStringList r;
    for (const Mensagem& m : conversa)
        if (m.papel == papel)
            r << m.texto;
    return r;
}

// The analytics events queued so far, as "name {props}".
inline QStringList eventos() {
    QStringList r;
    const QJsonArray fila =
        QJsonDocument::fromJson(Guardar::texto(u"analytics_fila"_s).toUtf8()).array();
    for (const QJsonValue& v : fila)
        r << v[u"nome"_s].toString() + u' ' +
                 QString::fromUtf8(
                     QJsonDocument(v[u"props"_s].toObject()).toJson(QJsonDocument::Compact));
    return r;
}

// The turn events queued since `desde` events were.
inline QStringList eventosDeTurno(qsizetype desde = 0) {
    QStringList r;
    for (const QString& e : eventos().mid(desde))
        if (e.startsWith(u"turno_"_s))
            r << e;
    return r;
}

struct Bancada {
    AmbienteTeste amb;
    ServicoFalso servico;
    ModeloFalso modelo{servico};
    std::optional<AgenteFalso> falso;
    qsizetype eventosAntes = 0;

    Bancada() {
        // A new run: no events of an earlier test in the queue.
        Analytics::fechar();
        servico.imitarServico();
        servico.usarComoServico();
        modelo.definirPadrao(RespostaModelo::deTexto(u"Resposta direta."_s));
        costuras().aoTrabalharDepoisDoPrompt = [](const QString&, const QString&, const QString&) {
        };
        aguardar(Projetos::eu().carregar());
        eventosAntes = eventos().size();
    }
    ~Bancada() {
        aguardar(Trabalhos::eu().fecharTudo());
        aguardar(aguardarSoltos(20s));
        Trabalhos::eu().definirFabrica({});
    }
    // Every engine started from now on plays `roteiro`.
    void agente(const QJsonArray& roteiro) {
        const bool primeiro = !falso;
        falso.emplace(amb.raiz(), roteiro);
        const QString programa = programaDoAgenteFalso(amb, *falso);
        if (primeiro)
            prepararPartida(amb, programa);
    }
    ProjetoLocalPtr projeto(const QString& nome, std::optional<qint64> idSite = std::nullopt,
                            bool soLocal = false) {
        const QString pasta = amb.raiz() + u"/"_s + nome;
        QDir().mkpath(pasta);
        return aguardar(Projetos::eu().adotar(nome, pasta, idSite, soLocal));
    }
    QString estado(const TrabalhoPtr& t) const {
        QString r =
            descrever(t->projeto()->mensagens) + u"\ntrail:\n"_s + t->motor().trilha().join(u'\n');
        if (falso)
            r += u"\nprompts:\n"_s + textosDosPrompts(*falso).join(u"\n---\n"_s);
        return r;
    }
};

inline bool livre(const TrabalhoPtr& t) {
    return !t->trabalhando() && soltosRodando() == 0;
}

} // namespace trabalhos_teste
