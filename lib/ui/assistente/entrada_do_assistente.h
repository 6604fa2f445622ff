#pragma once

#include "agente/anexo.h"
#include "agente/contexto_do_cartao.h"
#include "dados/projeto_local.h"
#include "ui/assistente/habilidade.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

// The routines every screen uses to reach the assistant or to make a project for a request.
// Each ends by parking what it hands over on Navegacao::eu() and opening a project, whose
// screen takes it as it loads.

struct PedidoAoAssistente {
    QString pedido{};
    std::optional<QString> nivel{};   // none: the setting "nivel", else "auto"
    std::optional<QString> esforco{}; // none: the setting "esforco", else the remote default
    bool novaConversa = false;        // a new conversation of the assistant titled `titulo`
    QString titulo{};
    QList<Anexo> anexos{};
    std::optional<ContextoDoCartao> contexto{}; // parked in place of the request
};

// Opens the assistant's project (or a new conversation of it) with a card's context, a
// request that is not blank, or nothing. Failures go to the caller. The project opened.
QCoro::Task<ProjetoLocalPtr> abrirAssistente(PedidoAoAssistente dados);
QCoro::Task<ProjetoLocalPtr> abrirAssistente();

// What a skill card's tap does: the voice card asks the home screen for the voice overlay,
// the others open a new conversation about the card. Never throws: a failure shows the
// "erro_geral" notice while `contexto` exists and prints "habilidade <id>: <error>".
QCoro::Task<> abrirHabilidade(QWidget* contexto, Habilidade habilidade);

struct OpcoesDoPedido {
    bool doOrvi = false;           // a spoken request: register on the service and mark it
    std::optional<QString> nome{}; // the project's name, when not blank
};

// A new web project named `nome`, else after the request,, opened with the request parked.
// A spoken one is registered on the service first; the service refusing it (ErroApi) keeps it
// on this machine only. Any other failure goes to the caller. `contexto` is the caller's view.
QCoro::Task<ProjetoLocalPtr> criarProjetoComPedido(QWidget* contexto, QString pedido,
                                                   std::optional<QString> nivel,
                                                   std::optional<QString> esforco,
                                                   OpcoesDoPedido opcoes);
QCoro::Task<ProjetoLocalPtr> criarProjetoComPedido(QWidget* contexto, QString pedido,
                                                   std::optional<QString> nivel,
                                                   std::optional<QString> esforco);
