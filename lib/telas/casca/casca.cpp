#include "telas/casca/casca.h"

#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "nucleo/textos.h"
#include "plataforma/seletor_de_pasta.h"
#include "plataforma/traducoes_do_qt.h"
#include "telas/casca/lateral.h"
#include "telas/casca/trilho_da_maquina.h"
#include "ui/atualizacao/aviso_de_atualizacao.h"
#include "ui/controles/avisos.h"
#include "ui/controles/controle.h"
#include "ui/controles/esperar_dialogo.h"
#include "ui/controles/tema.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The 1 px line between the side bar and the screen.
class _LinhaVertical : public QWidget {
public:
    _LinhaVertical() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Tema::de(this).linha);
    }
};

} // namespace

Casca::Casca(QWidget* tela, QWidget* pai)
    : QWidget(pai), m_tela(tela), m_lateral(new Lateral), m_barra(new BarraDeAtualizacao),
      m_trilho(new TrilhoDaMaquina) {
    setObjectName(u"Casca"_s);
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    auto* linha = new QHBoxLayout;
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(0);
    linha->addWidget(m_lateral);
    linha->addWidget(new _LinhaVertical);
    auto* direita = new QVBoxLayout;
    m_direita = direita;
    direita->setContentsMargins(0, 0, 0, 0);
    direita->setSpacing(0);
    direita->addWidget(m_barra);
    if (m_tela)
        direita->addWidget(m_tela, 1);
    else
        direita->addStretch(1);
    linha->addLayout(direita, 1);
    coluna->addLayout(linha, 1);
    coluna->addWidget(m_trilho);
}

QWidget* Casca::trocarTela(QWidget* tela) {
    QWidget* antes = m_tela;
    const QWidget* focado = window()->focusWidget();
    const bool tinhaFoco = antes && focado && (antes == focado || antes->isAncestorOf(focado));
    if (antes)
        delete m_direita->replaceWidget(antes, tela);
    else
        m_direita->insertWidget(1, tela, 1);
    m_direita->setStretchFactor(tela, 1);
    m_tela = tela;
    // The focus goes on with the screen that takes the place (which puts it where it starts,
    // its request box when it has one), before the old screen hides: hiding would pass it to
    // the next stop, the rail, where Space opens another screen. Shown now, as a hidden view
    // cannot take the focus.
    if (tinhaFoco) {
        tela->show();
        tela->setFocus(Qt::OtherFocusReason);
    }
    if (antes)
        antes->setParent(nullptr);
    return antes;
}

QList<QWidget*> Casca::paradas() const {
    QList<QWidget*> todas = paradasPeloLayout(m_lateral) + paradasPeloLayout(m_barra) +
                            paradasPeloLayout(m_tela) + paradasPeloLayout(m_trilho);
    // A stop out of sight is left out unless a page can scroll it into view: a list that
    // builds views a little beyond what it shows (the conversation) keeps them out of reach.
    const auto aoAlcance = [this](QWidget* w) {
        if (!w->visibleRegion().isEmpty())
            return true;
        for (QWidget* p = w->parentWidget(); p && p != this; p = p->parentWidget())
            if (qobject_cast<QScrollArea*>(p))
                return true;
        return false;
    };
    todas.removeIf([&](QWidget* w) { return !aoAlcance(w); });
    return todas;
}

bool Casca::focusNextPrevChild(bool proximo) {
    const QList<QWidget*> lista = paradas();
    QWidget* atual = window()->focusWidget();
    QWidget* alvo = nullptr;
    if (const qsizetype i = atual ? lista.indexOf(atual) : -1; i >= 0) {
        const qsizetype n = lista.size();
        alvo = lista[(i + (proximo ? 1 : n - 1)) % n];
    } else if (atual && atual != this && isAncestorOf(atual)) {
        // A view that is no stop (a screen given the focus itself, or what holds the focus while
        // a screen rebuilds): into the stops of the nearest view around it that has some.
        for (QWidget* em = atual; !alvo && em != this; em = em->parentWidget()) {
            const auto dentro = [em](QWidget* w) { return em->isAncestorOf(w); };
            const auto primeiro = std::find_if(lista.cbegin(), lista.cend(), dentro);
            if (primeiro != lista.cend())
                alvo = proximo ? *primeiro : *std::find_if(lista.crbegin(), lista.crend(), dentro);
        }
    }
    if (!alvo)
        return QWidget::focusNextPrevChild(proximo);
    alvo->setFocus(proximo ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Into view in every page it lies in (a scroll area does that only for a Tab from inside).
    for (QWidget* w = alvo->parentWidget(); w && w != this; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(alvo);
    return true;
}

void Casca::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Tema::de(this).fundo);
}

QCoro::Task<std::optional<QString>> escolherPasta(QWidget* pai, QString inicio) {
    if (costuras().escolherPasta) {
        // A copy: the replacement may be swapped while it runs.
        auto escolha = costuras().escolherPasta;
        co_return co_await escolha(std::move(inicio));
    }
    QPointer<QWidget> vivo(pai);
    // Built apart: temporaries inside a co_await expression are destroyed twice by GCC 12.
    Plataforma::PedidoDePasta pedido{.titulo = T::x(u"abrir_pasta"_s),
                                     .inicio = inicio,
                                     .rotuloDoBotao = T::x(u"abrir_pasta_escolher"_s),
                                     .janelaPai = Plataforma::identificadorParaOPortal(
                                         pai ? pai->window()->windowHandle() : nullptr)};
    const Plataforma::EscolhaDePasta doDesktop =
        co_await Plataforma::escolherPastaPeloPortal(std::move(pedido));
    if (doDesktop.desfecho == Plataforma::EscolhaDePasta::escolhida)
        co_return doDesktop.pasta;
    if (doDesktop.desfecho == Plataforma::EscolhaDePasta::cancelada || (pai && !vivo))
        co_return std::nullopt;

    // Qt's own dialog, in the language the rest of the window speaks.
    Plataforma::usarTraducoesDoQt(T::idioma);
    QPointer<QFileDialog> dialogo = new QFileDialog(vivo);
    dialogo->setOption(QFileDialog::DontUseNativeDialog);
    dialogo->setOption(QFileDialog::ShowDirsOnly);
    dialogo->setFileMode(QFileDialog::Directory);
    dialogo->setAcceptMode(QFileDialog::AcceptOpen);
    dialogo->setDirectory(inicio);
    dialogo->setLabelText(QFileDialog::Accept, T::x(u"abrir_pasta_escolher"_s));

    const int resultado = co_await esperarDialogo(dialogo);
    if (!dialogo)
        co_return std::nullopt;
    std::optional<QString> pasta;
    if (resultado == QDialog::Accepted && !dialogo->selectedFiles().isEmpty())
        pasta = dialogo->selectedFiles().first();
    dialogo->deleteLater();
    co_return pasta;
}

QCoro::Task<> abrirPastaDoComputador(QWidget* contexto) {
    QPointer<QWidget> vivo(contexto);
    const std::optional<QString> pasta = co_await escolherPasta(contexto, Ambiente::pastaCasa());
    if (!pasta)
        co_return;
    try {
        const ProjetoLocalPtr projeto = co_await Projetos::eu().abrirPasta(*pasta);
        Navegacao::eu().abrirProjeto(projeto->id);
    } catch (const std::exception& e) {
        anotarDiagnostico(u"abrir pasta: falhou ("_s + textoDoErro(e) + u')');
        if (vivo)
            Avisos::mostrar(vivo, T::x(u"erro_geral"_s), true);
    }
}
