// The panel's routes over the assistant's conversations: the list, one conversation, a new
// one and opening another.
#include "agente/painel/painel_local.h"
#include "agente/painel/resposta_do_painel.h"
#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "nucleo/leitura_json.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Replies stay small whatever the conversation's size.
constexpr int kConversasNaLista = 20;
constexpr qsizetype kMensagensLidas = 200;
// Counted in UTF-16 units for each message; a longer text is cut there with no mark that it was
// cut.
constexpr qsizetype kTextoLido = 4000;
constexpr qsizetype kTrecho = 120;

// The reply shared by _nova and _abrir, naming the conversation that has just become the panel's
// current one.
JsonOrdenado projetoAtual(const ProjetoLocal& projeto) {
    return JsonOrdenado::objeto()
        .com(u"ok"_s, true)
        .com(u"projeto"_s, projeto.id)
        .com(u"nome"_s, projeto.nome);
}

// A conversation not shown yet in this run has its stored messages read first.
QCoro::Task<> carregarSeVazia(ProjetoLocalPtr projeto) {
    // An empty list stands for "not read yet", so a conversation that truly has no messages is
    // read again on each request.
    if (projeto->mensagens.isEmpty())
        co_await Projetos::eu().carregarConversa(projeto);
}

} // namespace

// A conversation belongs to the assistant when it is a personal project in the same folder as the
// assistant's own project. The order is that of Projetos::lista(), which _listar relies on when it
// cuts the list.
QCoro::Task<QList<ProjetoLocalPtr>> PainelLocal::_conversas() {
    const ProjetoLocalPtr dono = co_await Projetos::eu().assistente();
    QList<ProjetoLocalPtr> r;
    for (const ProjetoLocalPtr& p : Projetos::eu().lista())
        if (p->tipo == TipoProjeto::pessoal && p->pasta == dono->pasta)
            r << p;
    co_return r;
}

// Walks from the newest message back to the first one with text that is not blank; with none, the
// excerpt is empty. A text of 120 units comes back whole, one of 121 as its first 120 plus the
// ellipsis.
QString PainelLocal::_trecho(const QList<Mensagem>& mensagens) {
    for (auto it = mensagens.crbegin(); it != mensagens.crend(); ++it) {
        const QString texto = it->texto.trimmed();
        if (texto.isEmpty())
            continue;
        if (texto.size() <= kTrecho)
            return texto;
        return texto.left(kTrecho) + u"…"_s;
    }
    return {};
}

QCoro::Task<> PainelLocal::_nova(std::shared_ptr<RespostaDoPainel> resposta) {
    if (m_ocupado) {
        resposta->falha(409, u"pare o turno atual antes de começar outro"_s);
        co_return;
    }
    // The panel may be destroyed while this coroutine waits, so its fields are touched again only
    // after this guard is checked.
    auto vivo = guarda(this);
    const ProjetoLocalPtr projeto =
        co_await Projetos::eu().novaConversaDoAssistente(u"Painel do Chrome"_s);
    if (!vivo)
        co_return;
    // A panel turn that began while the conversation was being made keeps its own.
    if (m_ocupado) {
        resposta->falha(409, u"pare o turno atual antes de começar outro"_s);
        co_return;
    }
    // The next _mensagem continues in the conversation held here. The pending question belonged to
    // the previous one and is dropped with it, or _responder would still accept an answer to it.
    m_trabalho = Trabalhos::eu().de(projeto);
    m_pergunta.reset();
    resposta->json(200, projetoAtual(*projeto));
}

QCoro::Task<> PainelLocal::_abrir(const Pedido& pedido,
                                  std::shared_ptr<RespostaDoPainel> resposta) {
    const QString texto409 = u"pare o turno atual antes de trocar de conversa"_s;
    if (m_ocupado) {
        resposta->falha(409, texto409);
        co_return;
    }
    // A body that is not valid JSON throws here and becomes the 500 of _atender; a missing id
    // merely gives an empty text and the 400 below.
    const QString id = LerJson::texto(_corpo(pedido.corpo), u"id"_s, QString());
    if (id.isEmpty()) {
        resposta->falha(400, u"id vazio"_s);
        co_return;
    }
    auto vivo = guarda(this);
    const QList<ProjetoLocalPtr> conversas = co_await _conversas();
    if (!vivo)
        co_return;
    // Searched only among the assistant's conversations, so the id of any other project ends in
    // the 404.
    ProjetoLocalPtr achada;
    for (const ProjetoLocalPtr& p : conversas)
        if (p->id == id)
            achada = p;
    if (!achada) {
        resposta->falha(404, u"conversa não encontrada"_s);
        co_return;
    }
    // Checked again because _mensagem may have set m_ocupado during the wait above; switching now
    // would pull m_trabalho from under its turn.
    if (m_ocupado) {
        resposta->falha(409, texto409);
        co_return;
    }
    m_trabalho = Trabalhos::eu().de(achada);
    m_pergunta.reset();
    resposta->json(200, projetoAtual(*achada));
}

QCoro::Task<> PainelLocal::_listar(std::shared_ptr<RespostaDoPainel> resposta) {
    auto vivo = guarda(this);
    QList<ProjetoLocalPtr> conversas = co_await _conversas();
    // Cut before the loop, so at most 20 conversations have their messages loaded for one request.
    conversas = conversas.mid(0, kConversasNaLista);
    JsonOrdenado lista = JsonOrdenado::lista();
    for (const ProjetoLocalPtr& p : conversas) {
        co_await carregarSeVazia(p);
        lista.mais(JsonOrdenado::objeto()
                       .com(u"id"_s, p->id)
                       .com(u"nome"_s, p->nome)
                       .com(u"atualizado"_s, p->atualizado)
                       .com(u"mensagens"_s, static_cast<qint64>(p->mensagens.size()))
                       .com(u"trecho"_s, _trecho(p->mensagens)));
    }
    if (!vivo)
        co_return;
    resposta->json(200, JsonOrdenado::objeto()
                            .com(u"ok"_s, true)
                            .com(u"atual"_s, m_trabalho ? m_trabalho->projeto()->id : QString())
                            .com(u"conversas"_s, std::move(lista)));
}

// Reading leaves m_trabalho alone, so it is allowed during a turn and does not change where the
// next message goes.
QCoro::Task<> PainelLocal::_ler(const Pedido& pedido, std::shared_ptr<RespostaDoPainel> resposta) {
    const QString id = pedido.consulta.queryItemValue(u"id"_s, QUrl::FullyDecoded);
    ProjetoLocalPtr achada;
    if (!id.isEmpty()) {
        const QList<ProjetoLocalPtr> conversas = co_await _conversas();
        for (const ProjetoLocalPtr& p : conversas)
            if (p->id == id)
                achada = p;
    }
    if (!achada) {
        resposta->falha(404, u"conversa não encontrada"_s);
        co_return;
    }
    co_await carregarSeVazia(achada);
    const QList<Mensagem>& mensagens = achada->mensagens;
    JsonOrdenado lista = JsonOrdenado::lista();
    // With 250 messages the loop starts at index 50 and sends the last 200, oldest first; with 30
    // the difference is negative and qMax makes it start at 0.
    for (qsizetype i = qMax<qsizetype>(0, mensagens.size() - kMensagensLidas); i < mensagens.size();
         ++i) {
        const Mensagem& m = mensagens.at(i);
        lista.mais(JsonOrdenado::objeto()
                       .com(u"papel"_s, m.papel)
                       .com(u"texto"_s, m.texto.left(kTextoLido))
                       .com(u"criado"_s, m.criado));
    }
    resposta->json(200, JsonOrdenado::objeto()
                            .com(u"ok"_s, true)
                            .com(u"id"_s, achada->id)
                            .com(u"nome"_s, achada->nome)
                            .com(u"mensagens"_s, std::move(lista)));
}
