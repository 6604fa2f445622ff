/*
 * Runs the panel server inside the test process, with a fake service behind it and a scripted
 * agent in place of the real one, and reads its event stream from outside through curl. A test
 * joins the script pieces into one array, passes it to agente before a job starts its engine, then
 * posts a message with FluxoDoPainel and looks at the events that came back. The store, the
 * projects, the jobs and the panel are shared by the whole process, so two fixtures must not be
 * alive at once.
 */
#include "support/painel_teste.h"

#include "agente/motor/motor.h"
#include "agente/painel/painel_local.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "nucleo/guardar.h"
#include "support/esperar.h"
#include "support/partida_teste.h"

#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

using F = AgenteFalso;

// amb is the first member, so the temporary home exists before this body runs. Closing the store
// first drops one that an earlier test may have left open on another home.
BancadaDoPainel::BancadaDoPainel() {
    Guardar::fechar();
    servico.imitarServico();
    servico.usarComoServico();
    // The work after a build turn's prompt is not what these tests look at.
    costuras().aoTrabalharDepoisDoPrompt = [](const QString&, const QString&, const QString&) {};
    aguardar(Projetos::eu().carregar());
    // The panel starts last, when the service, the hook and the project list are in place.
    painel = aguardar(PainelLocal::iniciar());
}

// Jobs close first, since closing them may leave detached work, which is then waited for before
// the server goes. The store closes last because the earlier steps may still use it. The fake
// service and the home are members, so they outlive this body.
BancadaDoPainel::~BancadaDoPainel() {
    aguardar(Trabalhos::eu().fecharTudo());
    aguardar(aguardarSoltos(20s));
    PainelLocal::descartar();
    Trabalhos::eu().definirFabrica({});
    Guardar::fechar();
}

void BancadaDoPainel::agente(const QJsonArray& roteiro) {
    // Has to be read before emplace, which fills falso. Later calls rewrite the same agente.sh, so
    // the program path saved by the first call stays valid and the preparation is not repeated.
    const bool primeiro = !falso;
    falso.emplace(amb.raiz(), roteiro);
    const QString programa = programaDoAgenteFalso(amb, *falso);
    if (primeiro)
        prepararPartida(amb, programa);
}

QString BancadaDoPainel::endereco(const QString& caminho) const {
    return u"http://127.0.0.1:%1%2"_s.arg(painel->porta()).arg(caminho);
}

QString BancadaDoPainel::estado() const {
    QString r;
    if (falso) {
        QStringList linhas;
        for (const QJsonObject& m : falso->recebidas())
            linhas << QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact));
        r += u"agent read:\n"_s + linhas.join(u'\n');
    }
    if (painel && painel->trabalho())
        r += u"\ntrail:\n"_s + painel->trabalho()->motor().trilha().join(u'\n');
    return r;
}

// Appends element by element, because appending b itself would nest it as a single array element.
QJsonArray BancadaDoPainel::mais(QJsonArray a, const QJsonArray& b) {
    for (const QJsonValue& v : b)
        a.append(v);
    return a;
}

// The session id answered here is the one pedaco and pergunta put in their messages, so the three
// must change together.
QJsonArray BancadaDoPainel::ateAbrir() {
    return {F::espera({{"method"_L1, u"initialize"_s}}), F::responde({{"protocolVersion"_L1, 1}}),
            F::espera({{"method"_L1, u"session/new"_s}}),
            F::responde({{"sessionId"_L1, u"ses_1"_s}})};
}

QJsonArray BancadaDoPainel::turno(const QJsonArray& durante, const QString& motivo) {
    QJsonArray r{F::espera({{"method"_L1, u"session/set_config_option"_s}}), F::responde(),
                 F::espera({{"method"_L1, u"session/prompt"_s}}, u"p"_s)};
    r = mais(r, durante);
    // The prompt was awaited under the name "p" and the reply takes its id back by that name, so
    // messages awaited inside `durante` do not change which request is answered.
    if (!motivo.isEmpty())
        r << F::envia({{"jsonrpc"_L1, u"2.0"_s},
                       {"id"_L1, u"$id:p"_s},
                       {"result"_L1, QJsonObject{{"stopReason"_L1, motivo}}}});
    return r;
}

QJsonObject BancadaDoPainel::pedaco(const QString& texto) {
    return F::atualiza(u"ses_1"_s,
                       {{"sessionUpdate"_L1, u"agent_message_chunk"_s},
                        {"content"_L1, QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, texto}}}});
}

// `id` is the request's own id, which the answer carries back, so two questions in one script need
// different ones. The tool call id is the same for both.
QJsonObject BancadaDoPainel::pergunta(int id, const QString& comando) {
    const QJsonArray opcoes{
        QJsonObject{
            {"optionId"_L1, u"once"_s}, {"kind"_L1, u"allow_once"_s}, {"name"_L1, u"Permitir"_s}},
        QJsonObject{
            {"optionId"_L1, u"always"_s}, {"kind"_L1, u"allow_always"_s}, {"name"_L1, u"Sempre"_s}},
        QJsonObject{
            {"optionId"_L1, u"reject"_s}, {"kind"_L1, u"reject_once"_s}, {"name"_L1, u"Não"_s}}};
    return F::pede(
        id, u"session/request_permission"_s,
        {{"sessionId"_L1, u"ses_1"_s},
         {"options"_L1, opcoes},
         {"toolCall"_L1, QJsonObject{{"toolCallId"_L1, u"call_1"_s},
                                     {"kind"_L1, u"execute"_s},
                                     {"title"_L1, u"bash"_s},
                                     {"rawInput"_L1, QJsonObject{{"command"_L1, comando}}}}}});
}

FluxoDoPainel::FluxoDoPainel(const BancadaDoPainel& b, const QByteArray& corpo)
    : FluxoDoPainel(*b.painel, corpo) {}

FluxoDoPainel::FluxoDoPainel(const PainelLocal& painel, const QByteArray& corpo) {
    // curl's errors go to the test's output and stay out of the bytes that bruto collects.
    m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -N turns off curl's output buffering, so events show up as they are sent. --data-binary
    // makes the request a POST and keeps line breaks in the body, but a body starting with "@"
    // would be taken as a file name.
    m_p.start(u"curl"_s,
              {u"-sS"_s, u"-N"_s, u"-H"_s, u"x-tolvendo: "_s + painel.token(), u"--data-binary"_s,
               QString::fromUtf8(corpo), u"http://127.0.0.1:%1/mensagem"_s.arg(painel.porta())});
    m_p.waitForStarted(10000);
}

FluxoDoPainel::~FluxoDoPainel() {
    largar();
}

// Killing curl drops the connection without a proper end. What was read before stays available,
// and the destructor's second call does nothing once the process is gone.
void FluxoDoPainel::largar() {
    if (m_p.state() != QProcess::NotRunning) {
        m_p.kill();
        m_p.waitForFinished(10000);
    }
}

QByteArray FluxoDoPainel::bruto() {
    // Reading empties the process's buffer, so the bytes are gathered in m_lido. eventos therefore
    // returns the whole list from the start at each call, not just the new events.
    m_lido += m_p.readAllStandardOutput();
    return m_lido;
}

QList<QJsonObject> FluxoDoPainel::eventos() {
    QList<QJsonObject> r;
    for (const QByteArray& bloco : bruto().split('\n'))
        if (bloco.startsWith("data: "))
            r << QJsonDocument::fromJson(bloco.mid(6)).object();
    return r;
}

QStringList FluxoDoPainel::tipos() {
    QStringList r;
    for (const QJsonObject& e : eventos())
        r << e[u"tipo"_s].toString();
    return r;
}
