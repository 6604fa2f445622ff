/*
 * Turns a dialog into an awaitable yes-or-no answer. The coroutine makes a Completador, passes it
 * to the function that builds and shows the dialog, then suspends until the Completador is
 * concluded: with true by the action button, with false by cancel, dismissal or the dialog's
 * destruction. The handlers hold their own copies of it, so the builder can return long before the
 * answer comes.
 */
#include "ui/controles/confirmar.h"

#include "base/assincrono.h"
#include "nucleo/textos.h"
#include "ui/controles/botao.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kLarguraDoTexto = 380;

QLabel* _rotulo(const QString& texto, const EstiloDeTexto& estilo) {
    auto* l = new QLabel(texto);
    // The texts come from the caller: in plain format a character such as < shows as it is instead
    // of starting markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setMaximumWidth(kLarguraDoTexto);
    estilo.aplicar(l);
    return l;
}

// The question's dialog, shown; `resposta` gets its answer.
void _perguntar(QWidget* contexto, const QString& acao, const QString& texto, const QString& titulo,
                bool perigo, Completador<bool> resposta) {
    const Cores& cores = Tema::de(contexto);
    const Tipografia& tipos = Tipografia::de(cores);
    auto* conteudo = new QWidget;
    auto* coluna = new QVBoxLayout(conteudo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(8);
    coluna->addWidget(_rotulo(titulo, tipos[PapelDeTexto::titularPequeno]));
    EstiloDeTexto corpo = tipos[PapelDeTexto::corpoMedio];
    corpo.cor = cores.texto2;
    coluna->addWidget(_rotulo(texto, corpo));
    coluna->addSpacing(12);
    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    botoes->addStretch();
    coluna->addLayout(botoes);

    Dialogo::Dados dados{.conteudo = conteudo};
    // The side insets are added to the text width so that a label can use its full 380: with
    // insets of 24 on each side the dialog asks for 428.
    dados.largura = kLarguraDoTexto + dados.recuo.left() + dados.recuo.right();
    auto* dialogo = new Dialogo(contexto, dados);
    auto responder = [vivo = QPointer<Dialogo>(dialogo), resposta](bool sim) mutable {
        // The answer goes out before the dialog closes, and code that runs on it may delete the
        // dialog, hence the QPointer check.
        resposta.concluir(sim);
        if (vivo)
            vivo->fechar();
    };
    botoes->addWidget(new Botao({.texto = T::x(QStringLiteral("cancelar")),
                                 .aoTocar = [responder]() mutable { responder(false); },
                                 .tipo = TipoBotao::fantasma}));
    botoes->addWidget(new Botao({.texto = acao,
                                 .aoTocar = [responder]() mutable { responder(true); },
                                 .tipo = perigo ? TipoBotao::perigo : TipoBotao::primario}));
    // Dismissed, or gone with its window: no.
    QObject::connect(dialogo, &Dialogo::dispensado,
                     [resposta]() mutable { resposta.concluir(false); });
    // fechar() ends in deleteLater(), so this runs after a button press too: a true given earlier
    // has to stand against this later false.
    QObject::connect(dialogo, &QObject::destroyed,
                     [resposta]() mutable { resposta.concluir(false); });
    dialogo->mostrar();
}
} // namespace

QCoro::Task<bool> confirmar(QWidget* contexto, QString acao, QString texto, QString titulo,
                            bool perigo) {
    if (!contexto)
        co_return false;
    Completador<bool> resposta;
    _perguntar(contexto, acao, texto, titulo, perigo, resposta);
    const bool resultado = co_await resposta;
    co_return resultado;
}
