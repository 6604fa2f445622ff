// What the engine decides and prepares before a turn: whether the request is praise of the
// work just done, whether it starts a new subject (and the agent should summarise first), and
// the project's older memory file.
#include "agente/motor/turno/antes_do_turno.h"

#include "agente/motor/pasta_do_projeto.h"
#include "agente/motor/sinal_de_cancelamento.h"
#include "agente/motor/transcricao.h"
#include "agente/motor/turno/elogio.h"
#include "agente/motor/turno/intervencoes.h"
#include "base/assincrono.h"
#include "nucleo/api.h"
#include "plataforma/arquivo_confinado.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// At this likelihood of a new subject the old one is summarised away.
constexpr double assuntoNovo = 0.8;

const QString focoDoAssuntoNovo =
    u"The person finished this work and is starting a different, unrelated task. Keep this "
    u"summary SHORT: what was asked, what was done (files changed and why), decisions taken, and "
    u"anything left pending — enough to pick it up again if the person comes back to it. Skip "
    u"step-by-step details, tool outputs and code."_s;

} // namespace

AntesDoTurno::AntesDoTurno(ApoioAntesDoTurno& motor, Intervencoes& intervencoes, QObject* pai)
    : QObject(pai), m_motor(motor), m_intervencoes(intervencoes) {}

bool AntesDoTurno::fezAlgumaCoisa(const QList<Passo>& passos) {
    return std::any_of(passos.begin(), passos.end(), [](const Passo& p) {
        return p.tipo != TipoPasso::texto && p.tipo != TipoPasso::pensando &&
               p.tipo != TipoPasso::nota;
    });
}

std::optional<QString> AntesDoTurno::elogioDoPedido(const QString& pedido,
                                                    const QList<Passo>& passos) {
    // Thanks for a reply alone earn nothing: there is no work to learn from.
    if (!pareceAgradecimento(pedido) || !fezAlgumaCoisa(passos))
        return std::nullopt;
    return pedido.trimmed();
}

std::optional<QString> AntesDoTurno::elogio(const QString& pedido) {
    std::optional<QString> elogio = elogioDoPedido(pedido, m_motor.transcricao().passos());
    if (elogio)
        m_motor.anotar(u"elogio: \"%1\" — colheita de skill no fim do turno"_s.arg(*elogio));
    return elogio;
}

QCoro::Task<> AntesDoTurno::talvezAssuntoNovo(QString pedido, UltimoTurno ultimo) {
    if (!m_motor.cliente() || !m_motor.sessao() || !vaiConsiderarAssunto(ultimo, pedido))
        co_return;
    auto vivo = guarda(this);
    // The person's cancel ends the wait at once; the service's answer is then not needed.
    std::optional<double> probabilidade;
    try {
        const std::optional<std::optional<double>> decisao = co_await ouParar(
            m_motor.sinalDeCancelamento(), Api::assunto(ultimo.pedido, pedido, ultimo.resposta));
        if (decisao)
            probabilidade = *decisao;
    } catch (const std::exception&) {
        // No decision, as when the service gives none.
    }
    if (!vivo)
        co_return;
    if (!probabilidade) {
        m_motor.anotar(u"assunto novo: sem decisão, a conversa fica como está"_s);
        co_return;
    }
    m_motor.anotar(
        u"assunto novo: %1 (%2 tokens)"_s.arg(QString::number(*probabilidade)).arg(ultimo.tokens));
    if (*probabilidade < assuntoNovo)
        co_return;
    if (!m_motor.cliente() || !m_motor.sessao()) {
        m_motor.anotar(u"assunto novo: resumo falhou (o agente não está rodando)"_s);
        co_return;
    }
    // Not raced against the cancel: a summary under way is let finish within its own limit.
    const std::optional<bool> resumiu = co_await m_intervencoes.pedirResumo(
        u"tolvendo/compactar"_s,
        JsonOrdenado::objeto()
            .com(u"sessionId"_s, *m_motor.sessao())
            .com(u"foco"_s, focoDoAssuntoNovo)
            .com(u"assuntoNovo"_s, true),
        m_motor.limites().assuntoNovo, u"resumiu"_s, u"assunto novo: resumo falhou (%1)"_s);
    if (vivo && resumiu)
        m_motor.anotar(*resumiu ? u"assunto novo: resumo feito"_s
                                : u"assunto novo: resumo não saiu"_s);
}

QCoro::Task<> AntesDoTurno::migrarMemoria() {
    const QString& pasta = m_motor.pastaDoProjeto().caminho();
    try {
        // Anything named NOTAS.md, even a link, is the person's: never replaced.
        const QFileInfo notas(pasta + u"/NOTAS.md"_s);
        if (notas.exists() || notas.isSymLink())
            co_return;
        const QString antigo =
            QString::fromUtf8(Plataforma::lerConfinado(pasta, u".tolvendo/memoria.md"_s)).trimmed();
        if (antigo.isEmpty())
            co_return;
        Plataforma::gravarConfinado(pasta, u"NOTAS.md"_s, (antigo + u'\n').toUtf8());
        m_motor.anotar(u"memória: .tolvendo/memoria.md virou NOTAS.md"_s);
    } catch (const std::exception&) {
        // The notes are only a help: a project without them works the same.
    }
}
