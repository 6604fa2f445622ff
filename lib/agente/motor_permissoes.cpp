// The agent's permission questions: answered by policy or put to the person, one at a time on
// screen, every one of them answered exactly once.
#include "agente/motor.h"

#include "base/erro.h"
#include "base/assincrono.h"
#include "nucleo/leitura_json.h"
#include "nucleo/modo_agente.h"

using namespace Qt::Literals::StringLiterals;

// The head of the queue is the question on screen; null when nobody is being asked.
PedidoPermissaoPtr Motor::pedidoPermissao() const {
    return m_perguntas.isEmpty() ? nullptr : m_perguntas.first();
}

// Adds the step for the head question, with its command as text when it has one and its title
// otherwise. Called when a question enters an empty queue and after the head leaves; with an empty
// queue it does nothing.
void Motor::_mostrarPergunta() {
    const PedidoPermissaoPtr atual = pedidoPermissao();
    if (!atual)
        return;
    Passo passo;
    passo.tipo = TipoPasso::permissao;
    passo.texto = atual->comando().value_or(atual->titulo());
    m_passos.append(passo);
}

void Motor::_cancelarPerguntas() {
    // Each waiting handler resumes on the event loop and takes its question off the list.
    const QList<PedidoPermissaoPtr> esperando = m_perguntas;
    for (const auto& pergunta : esperando)
        pergunta->responder(std::nullopt);
}

QCoro::Task<QJsonObject> Motor::_pedirPermissao(QJsonObject params) {
    const QList<OpcaoPermissao> opcoes = Permissoes::opcoesDe(params);
    const QJsonValue chamada = params.value("toolCall"_L1);
    const QJsonObject toolCall = chamada.isObject() ? chamada.toObject() : QJsonObject{};

    // This only logs the refusal; the choice itself comes from decidir below, which gets the same
    // flag.
    if (!opcoes.isEmpty() && m_soConversa) {
        QString qual = u"?"_s;
        for (const auto* chave : {"title", "kind"}) {
            const QJsonValue v = toolCall.value(QLatin1String(chave));
            if (!v.isUndefined() && !v.isNull()) {
                qual = textoDeJson(v);
                break;
            }
        }
        _trilha(u"contexto: pedido de ferramenta recusado ("_s + qual + u")"_s);
    }

    const DecisaoPermissao decisao =
        Permissoes::decidir(opcoes, toolCall, m_soConversa, m_permitidasSempre, modoDoAgenteAtual(),
                            modoPermissaoAtual());
    if (decisao.tipo == DecisaoPermissao::Tipo::escolher)
        co_return Permissoes::resultado(decisao.opcaoId);
    if (decisao.tipo == DecisaoPermissao::Tipo::cancelar)
        co_return Permissoes::resultado(std::nullopt);

    // Ask the person.
    QString titulo;
    for (const QJsonValue& v : {params.value("title"_L1), toolCall.value("title"_L1)}) {
        if (!v.isUndefined() && !v.isNull()) {
            titulo = textoDeJson(v);
            break;
        }
    }
    std::optional<QString> descricao;
    const QJsonValue d = params.value("description"_L1);
    if (!d.isUndefined() && !d.isNull()) {
        // Thrown before the question joins the queue, so nothing has to be taken back.
        if (!d.isString())
            throw Erro(u"description não é texto"_s);
        descricao = d.toString();
    }
    const auto comando = Permissoes::comandoDe(toolCall);
    const QString assinatura = Permissoes::assinatura(toolCall);

    auto pergunta = std::make_shared<PedidoPermissao>(titulo, descricao, opcoes, comando);
    m_perguntas.append(pergunta);
    // A queue of one means this question is the head; a later one waits until the handler ahead of
    // it calls _mostrarPergunta.
    if (m_perguntas.size() == 1)
        _mostrarPergunta();
    emit mudou();

    auto vivo = guarda(this);
    const std::optional<QString> resposta = co_await pergunta->esperar();
    const auto opcao = Permissoes::escolhida(opcoes, resposta);
    // With the engine gone, the answer is still returned, built from the coroutine's own locals,
    // and no member is touched.
    if (!vivo)
        co_return Permissoes::resultado(opcao ? std::optional(opcao->id) : std::nullopt);

    // Compared before the removal, which changes the head. Ending a question further back must
    // leave the step of the shown one alone.
    const bool eraAMostrada = pedidoPermissao() == pergunta;
    m_perguntas.removeOne(pergunta);
    if (eraAMostrada) {
        if (!m_passos.isEmpty() && m_passos.last().tipo == TipoPasso::permissao)
            m_passos.removeLast();
        _mostrarPergunta();
    }
    // Kept only for an option that both permits and lasts; decidir receives the set on later
    // requests.
    if (opcao && opcao->permite() && opcao->sempre())
        m_permitidasSempre.insert(assinatura);
    emit mudou();
    co_return Permissoes::resultado(opcao ? std::optional(opcao->id) : std::nullopt);
}
