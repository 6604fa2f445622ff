// The real agent offline: start to ready, one prompt and closing, through the engine and
// through a bare driver that sends the same lines.
#include "casos.h"
#include "medidas.h"

#include "agente/acp/acp_cliente.h"
#include "agente/motor/motor.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "fakes/modelo_falso.h"
#include "fakes/servico_falso.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"

#include <QCoroProcess>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The same key goes into the store as chave_proxy for the engine and into escreverConfig for the
// bare driver, so both ways run with one key.
const QString chave = u"tv_chave-do-benchmark"_s;

// Put in the acharPrograma seam by rodar: whatever is asked for, the answer is that there is none.
QCoro::Task<std::optional<QString>> semPrograma(QString) {
    co_return std::nullopt;
}

QCoro::Task<QStringList> semPonte() {
    co_return QStringList{};
}

// Subtracts as integers and divides last, so the fraction is kept: 2,500,000 ns apart gives 2.5.
double ms(qint64 deNs, qint64 ateNs) {
    return (ateNs - deNs) / 1e6;
}

QJsonObject paramsDoPrompt(const QString& sessao) {
    return {{u"sessionId"_s, sessao},
            {u"prompt"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"Oi"_s}}}}};
}

// The same "initialize" params the protocol client sends.
QJsonObject paramsDoInicio() {
    return {
        {u"protocolVersion"_s, 1},
        {u"clientCapabilities"_s,
         QJsonObject{{u"fs"_s, QJsonObject{{u"readTextFile"_s, true}, {u"writeTextFile"_s, true}}},
                     {u"terminal"_s, true}}}};
}

// Writes lines and waits for the answer of each request by its id; nothing else.
class DriverNu {
public:
    // Connects before the process starts, so no output comes before there is a handler. The driver
    // keeps only a reference to the process, which must outlive it.
    explicit DriverNu(QProcess& p) : m_p(p) {
        QObject::connect(&p, &QProcess::readyReadStandardOutput, &p, [this] {
            m_buffer += m_p.readAllStandardOutput();
            qsizetype inicio = 0;
            // One read may bring several lines, or only part of one. With "a\nbc" the first pass
            // takes "a" and moves inicio to 2; no further newline is found, and "bc" stays in the
            // buffer for the next read.
            for (qsizetype fim; (fim = m_buffer.indexOf('\n', inicio)) >= 0; inicio = fim + 1) {
                const QJsonObject o =
                    QJsonDocument::fromJson(m_buffer.mid(inicio, fim - inicio)).object();
                // The agent's own requests and notifications carry a method and are passed over,
                // even if their id equals the awaited one. An answer without a result object
                // completes the call with an empty object.
                if (!o.contains("method"_L1) && o.value("id"_L1).toInt(-1) == m_esperado)
                    m_chegou.concluir(o.value("result"_L1).toObject());
            }
            m_buffer.remove(0, inicio);
        });
    }

    // One call at a time: there is a single awaited id and a single completer, so a second call
    // made before the first is answered would take its place.
    QCoro::Task<QJsonObject> chamar(int id, QString metodo, QJsonObject params) {
        m_chegou = Completador<QJsonObject>();
        m_esperado = id;
        m_p.write(QJsonDocument(QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                                            {u"id"_s, id},
                                            {u"method"_s, metodo},
                                            {u"params"_s, params}})
                      .toJson(QJsonDocument::Compact) +
                  '\n');
        // The copy shares its completion with the member, which the read handler completes, and
        // lives in this coroutine's frame while it waits.
        const Completador<QJsonObject> espera = m_chegou;
        co_return co_await espera;
    }

private:
    QProcess& m_p;
    QByteArray m_buffer;
    int m_esperado = -1;
    Completador<QJsonObject> m_chegou;
};

// Prepares the fakes, the seams and the stored settings before either way starts, since both
// depend on them. Any case name other than "agente-motor" takes the bare driver's way.
QCoro::Task<QJsonObject> rodar(QString caso) {
    AmbienteTeste amb;
    OpencodeOffline::preparar(amb);
    OpencodeOffline::semSaidaParaFora(amb);
    ServicoFalso servico;
    servico.imitarServico();
    ModeloFalso modelo(servico);
    modelo.enfileirar(RespostaModelo::deTexto(u"Olá! Tudo certo por aqui."_s), u"equilibrado"_s);
    modelo.definirPadrao(RespostaModelo::deTexto(u"Título"_s));
    servico.usarComoServico();
    costuras().acharPrograma = semPrograma;
    costuras().instalarPonte = semPonte;
    co_await Cofre::gravar(u"chave_proxy"_s, chave);
    co_await Guardar::iniciar();
    co_await Guardar::definirTexto(u"caminho_motor"_s, OpencodeOffline::programa());
    const QString projeto = amb.raiz() + u"/projeto"_s;
    QDir().mkpath(projeto);

    Motor motor(projeto, u"pj1"_s, u"pt"_s, false);
    QJsonObject r;
    if (caso == u"agente-motor") {
        // Neighbouring spans share a reading, so nothing between them is lost: with t0 at 0, t1 at
        // 800 and t2 at 950 ms, the start is 800 and the prompt 150.
        const qint64 t0 = monotonicoNs();
        co_await motor.abrir();
        const qint64 t1 = monotonicoNs();
        // The return of abrir does not by itself mean ready, so the state is checked, and a failed
        // start throws the engine's trail instead of giving figures.
        if (motor.estado() != EstadoMotor::pronto)
            throw std::runtime_error(motor.trilha().join(u'\n').toStdString());
        // Sent straight through the protocol client with the params the bare driver also uses, so
        // both cases time the same request.
        const QJsonObject fim =
            co_await motor.cliente()->chamar(u"session/prompt"_s, paramsDoPrompt(*motor.sessao()));
        const qint64 t2 = monotonicoNs();
        co_await motor.fechar();
        const qint64 t3 = monotonicoNs();
        r = {{u"inicio_ms"_s, ms(t0, t1)},
             {u"prompt_ms"_s, ms(t1, t2)},
             {u"fechar_ms"_s, ms(t2, t3)},
             {u"fim"_s, fim.value("stopReason"_L1)},
             {u"resposta"_s, motor.respostaAtual()}};
    } else {
        // The engine's own configuration and environment, written before the clock starts.
        PartidaDoAgente partida(PastaDoProjeto(projeto), u"pj1"_s, u"pt"_s, false,
                                [](const QString&) {});
        const QString arquivo = co_await partida.escreverConfig(chave);
        partida.semearPastasDoAgente();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QMap<QString, QString> doMotor = PartidaDoAgente::ambienteDoAgente(arquivo);
        // The engine's values replace inherited ones of the same name; the rest of the system
        // environment stays.
        for (auto it = doMotor.cbegin(); it != doMotor.cend(); ++it)
            env.insert(it.key(), it.value());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(projeto);
        p.setProgram(OpencodeOffline::programa());
        p.setArguments({u"acp"_s});
        DriverNu driver(p);

        const qint64 t0 = monotonicoNs();
        p.start();
        // The start span covers launching the process, initialize and session/new, the last of
        // which gives the id the prompt needs.
        co_await qCoro(p).waitForStarted();
        co_await driver.chamar(1, u"initialize"_s, paramsDoInicio());
        const QJsonObject paramsDaSessao{{u"cwd"_s, projeto}, {u"mcpServers"_s, QJsonArray{}}};
        const QJsonObject sessao = co_await driver.chamar(2, u"session/new"_s, paramsDaSessao);
        const qint64 t1 = monotonicoNs();
        const QJsonObject fim = co_await driver.chamar(
            3, u"session/prompt"_s, paramsDoPrompt(sessao.value("sessionId"_L1).toString()));
        const qint64 t2 = monotonicoNs();
        // The end of its input is what tells the agent to finish. The wait is limited to 30 s,
        // which also bounds fechar_ms.
        p.closeWriteChannel();
        co_await qCoro(p).waitForFinished(30s);
        const qint64 t3 = monotonicoNs();
        // There is no resposta here, because the driver skips the notifications and keeps only the
        // result of each request.
        r = {{u"inicio_ms"_s, ms(t0, t1)},
             {u"prompt_ms"_s, ms(t1, t2)},
             {u"fechar_ms"_s, ms(t2, t3)},
             {u"fim"_s, fim.value("stopReason"_L1)}};
    }
    Guardar::fechar();
    // The seams are reached through costuras() and outlive this coroutine, so they are cleared
    // before it returns.
    costuras().acharPrograma = nullptr;
    costuras().instalarPonte = nullptr;
    co_return r;
}

} // namespace

QJsonObject casoDoAgente(const QString& caso) {
    if (OpencodeOffline::programa().isEmpty())
        return {{u"erro"_s, u"opencode is not installed in tools/ (./dev test installs it)"_s}};
    return aguardar(rodar(caso), 300000);
}
