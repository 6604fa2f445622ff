#include "ui/assistente/entrada_do_assistente.h"

#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "nucleo/api.h"
#include "nucleo/config_remota.h"
#include "nucleo/erro_api.h"
#include "nucleo/guardar.h"
#include "nucleo/textos.h"
#include "ui/controles/avisos.h"
#include "voz/entrega_do_orvi.h"

#include <QCoroTimer>
#include <QPointer>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A stored setting, none when unset or blank.
QCoro::Task<std::optional<QString>> _ajuste(QString chave) {
    std::optional<QString> valor = co_await Guardar::lerTexto(chave);
    if (valor && valor->trimmed().isEmpty())
        valor.reset();
    co_return valor;
}

} // namespace

// Overloads in place of defaulted option records: the record is made here, outside any
// statement that awaits (GCC 12 destroys such a temporary twice there).
QCoro::Task<ProjetoLocalPtr> abrirAssistente() {
    return abrirAssistente(PedidoAoAssistente{});
}

QCoro::Task<ProjetoLocalPtr> criarProjetoComPedido(QWidget* contexto, QString pedido,
                                                   std::optional<QString> nivel,
                                                   std::optional<QString> esforco) {
    return criarProjetoComPedido(contexto, std::move(pedido), std::move(nivel),
                                 std::move(esforco), OpcoesDoPedido{});
}

QCoro::Task<ProjetoLocalPtr> abrirAssistente(PedidoAoAssistente dados) {
    Projetos& projetos = Projetos::eu();
    // No co_await inside a conditional expression: GCC 12 destroys its temporary twice.
    ProjetoLocalPtr projeto;
    if (dados.novaConversa)
        projeto = co_await projetos.novaConversaDoAssistente(dados.titulo);
    else
        projeto = co_await projetos.assistente();
    QString nivel = dados.nivel.value_or(QString());
    if (!dados.nivel) {
        const std::optional<QString> guardado = co_await _ajuste(u"nivel"_s);
        nivel = guardado.value_or(u"auto"_s);
    }
    QString esforco = dados.esforco.value_or(QString());
    if (!dados.esforco) {
        const std::optional<QString> guardado = co_await _ajuste(u"esforco"_s);
        esforco = guardado.value_or(ConfigRemota::atual().esforcoPadrao());
    }

    Navegacao& nav = Navegacao::eu();
    if (dados.contexto)
        nav.abrirProjetoComContexto(projeto->id, *dados.contexto, nivel, esforco);
    else if (!dados.pedido.trimmed().isEmpty())
        nav.abrirProjetoComPedido(projeto->id, dados.pedido, nivel, esforco, dados.anexos);
    else
        nav.abrirProjeto(projeto->id);
    co_return projeto;
}

QCoro::Task<> abrirHabilidade(QWidget* contexto, Habilidade habilidade) {
    QPointer<QWidget> vivo(contexto);
    try {
        // The work starts from the event loop, after the input event that asked for it.
        co_await QCoro::sleepFor(0ms);
        if (habilidade.destino == DestinoDoCartao::voz) {
            Navegacao::eu().ir(Rota::inicio);
            Navegacao::eu().pedirOrvi();
            co_return;
        }
        // Built apart: GCC 12 mishandles temporaries made inside a co_await expression.
        PedidoAoAssistente dados{
            .novaConversa = true, .titulo = habilidade.titulo(), .contexto = habilidade.contexto()};
        co_await abrirAssistente(std::move(dados));
    } catch (const std::exception& e) {
        if (vivo)
            Avisos::mostrar(vivo, T::x(u"erro_geral"_s), true);
        const QString linha = u"habilidade "_s + habilidade.id + u": "_s + textoDoErro(e);
        imprimir(linha);
    } catch (...) {
        if (vivo)
            Avisos::mostrar(vivo, T::x(u"erro_geral"_s), true);
        imprimir(u"habilidade "_s + habilidade.id + u": ?"_s);
    }
}

QCoro::Task<ProjetoLocalPtr> criarProjetoComPedido(QWidget* contexto, QString pedido,
                                                   std::optional<QString> nivel,
                                                   std::optional<QString> esforco,
                                                   OpcoesDoPedido opcoes) {
    Q_UNUSED(contexto); // nothing is shown: the opened screen speaks for the outcome
    // A given name (an app title the agent proposed) is kept whole; a request is shortened.
    const QString dado = opcoes.nome.value_or(QString()).trimmed();
    const QString nome = dado.isEmpty() ? Projetos::nomeDoPedido(pedido) : dado;
    Projetos& projetos = Projetos::eu();
    const ProjetoLocalPtr projeto = co_await projetos.criar(nome);
    if (opcoes.doOrvi) {
        try {
            const qint64 idSite = co_await Api::registrarProjetoLocal(nome);
            projeto->idSite = idSite;
            co_await projetos.salvar(projeto);
        } catch (const ErroApi&) {
            // Refused (a project limit, no network): it stays on this machine, without a
            // spoken delivery, since that needs a site id.
        }
        if (projeto->idSite)
            EntregaDoOrvi::aguardar(projeto->id);
    }
    Navegacao::eu().abrirProjetoComPedido(projeto->id, pedido, nivel, esforco);
    co_return projeto;
}
