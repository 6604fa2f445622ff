/*
 * Answers the agent's permission requests. Permissoes::decidir settles what the rules allow or
 * refuse; the rest become questions queued in m_perguntas, whose first entry is the one on screen.
 * Each handler stays suspended until its question is answered or cancelled, then removes it, which
 * brings up the next.
 */
#include "agente/motor/perguntas.h"

#include "agente/acp/acp_cliente.h"
#include "agente/motor/atendimento.h"
#include "base/assincrono.h"
#include "nucleo/modo_agente.h"

using namespace Qt::Literals::StringLiterals;

PerguntasDePermissao::PerguntasDePermissao(std::function<bool()> soConversa,
                                           std::function<void(const QString&)> trilha, QObject* pai)
    : QObject(pai), m_soConversa(std::move(soConversa)), m_trilha(std::move(trilha)) {}

PerguntasDePermissao::~PerguntasDePermissao() {
    // Without this, handlers still waiting would never resume and the agent would get no reply.
    cancelarTodas();
}

void PerguntasDePermissao::registrar(AcpCliente& cliente) {
    atender(cliente, u"session/request_permission"_s, this, &PerguntasDePermissao::perguntar);
}

PedidoPermissaoPtr PerguntasDePermissao::naTela() const {
    return m_perguntas.isEmpty() ? nullptr : m_perguntas.first();
}

void PerguntasDePermissao::cancelarTodas() {
    // Each waiting handler resumes on the event loop and takes its question off the list.
    const QList<PedidoPermissaoPtr> esperando = m_perguntas;
    for (const auto& pergunta : esperando)
        pergunta->responder(std::nullopt);
}

Passo PerguntasDePermissao::passoDe(const PedidoPermissao& pergunta) {
    Passo passo;
    passo.tipo = TipoPasso::permissao;
    passo.texto = pergunta.comando().value_or(pergunta.titulo());
    return passo;
}

QCoro::Task<QJsonObject> PerguntasDePermissao::perguntar(PerguntaDoAgente pedido) {
    const bool soConversa = m_soConversa();
    if (!pedido.opcoes.isEmpty() && soConversa)
        m_trilha(u"contexto: pedido de ferramenta recusado ("_s + pedido.ferramenta() + u")"_s);

    const DecisaoPermissao decisao =
        Permissoes::decidir(pedido.opcoes, pedido.toolCall, soConversa, m_permitidasSempre,
                            modoDoAgenteAtual(), modoPermissaoAtual());
    if (decisao.tipo == DecisaoPermissao::Tipo::escolher)
        co_return Permissoes::resultado(decisao.opcaoId);
    if (decisao.tipo == DecisaoPermissao::Tipo::cancelar)
        co_return Permissoes::resultado(std::nullopt);

    // Ask the person.
    if (pedido.descricaoInvalida)
        recusar(u"description não é texto"_s);
    auto pergunta = std::make_shared<PedidoPermissao>(pedido.titulo, pedido.descricao,
                                                      pedido.opcoes, pedido.comando());
    m_perguntas.append(pergunta);
    // Later questions queue behind the first without changing the screen.
    if (m_perguntas.size() == 1)
        emit trocouANaTela(nullptr, pergunta);
    emit mudou();

    auto vivo = guarda(this);
    const std::optional<QString> resposta = co_await pergunta->esperar();
    const auto opcao = Permissoes::escolhida(pedido.opcoes, resposta);
    // Built before the guard check, so the agent is answered even when this object is gone. An
    // unknown or absent choice gives a result with no option.
    const auto resultado = Permissoes::resultado(opcao ? std::optional(opcao->id) : std::nullopt);
    if (!vivo)
        co_return resultado;

    // Must be read before the removal, which changes what naTela returns.
    const bool eraAMostrada = naTela() == pergunta;
    m_perguntas.removeOne(pergunta);
    if (eraAMostrada)
        emit trocouANaTela(pergunta, naTela());
    // Later requests reach decidir with this signature in the set.
    if (opcao && opcao->permite() && opcao->sempre())
        m_permitidasSempre.insert(pedido.assinatura());
    emit mudou();
    co_return resultado;
}
