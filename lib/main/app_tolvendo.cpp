#include "main/app_tolvendo.h"

#include "agente/trabalhos/trabalhos.h"
#include "atualizacao/atualizador.h"
#include "base/assincrono.h"
#include "base/aviso_por_quadro.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "main/telas_do_roteador.h"
#include "maquina/maquina.h"
#include "maquina/processos.h"
#include "nucleo/api.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/gerente_de_janela.h"
#include "plataforma/pedido_de_saida.h"
#include "telas/casca/casca.h"
#include "telas/entrar/tela_entrar.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/esperar_dialogo.h"
#include "ui/recados/janela_recado.h"
#include "ui/controles/montar_tema.h"
#include "ui/recados/recado.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;

namespace {

// A progress ring, 22 × 22 with a stroke of 2, still under reduced motion.
class _Anel : public QWidget {
public:
    _Anel() { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF caixa = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(comOpacidade(c.tinta, 0.2), 2));
        p.drawEllipse(caixa);
        p.setPen(QPen(c.tinta, 2, Qt::SolidLine, Qt::RoundCap));
        const qreal giro = m_giro ? m_giro->currentValue().toReal() : 0;
        p.drawArc(caixa, int(-giro * 16), 90 * 16);
    }
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        girar(m_giro, this);
    }
    void hideEvent(QHideEvent* e) override {
        if (m_giro)
            m_giro->stop();
        QWidget::hideEvent(e);
    }

private:
    QVariantAnimation* m_giro = nullptr;
};

// The opening view: the background and the ring; while the session cannot be read (no
// network, an answer too large, or a failed start), the session's message for it with retry
// and sign-out under it.
class _Abrindo : public QWidget {
public:
    explicit _Abrindo(bool inicioFalhou) : m_inicioFalhou(inicioFalhou) {
        setObjectName(u"_Abrindo"_s);
        auto* v = new QVBoxLayout(this);
        v->addStretch(1);
        v->addWidget(new _Anel, 0, Qt::AlignHCenter);
        m_bloco = new QWidget;
        m_bloco->setObjectName(u"semRede"_s);
        auto* b = new QVBoxLayout(m_bloco);
        b->setContentsMargins(0, 18, 0, 0);
        b->setSpacing(14);
        m_texto = new QLabel(T::x(SessaoApp::eu().chaveDoSemRede()));
        m_texto->setTextFormat(Qt::PlainText);
        m_texto->setWordWrap(true);
        m_texto->setAlignment(Qt::AlignHCenter);
        // A fixed width: a wrapped label placed by alignment takes one line's height.
        m_texto->setFixedWidth(380);
        b->addWidget(m_texto, 0, Qt::AlignHCenter);
        auto* botoes = new QHBoxLayout;
        botoes->setSpacing(10);
        botoes->addStretch(1);
        auto* tentar = new Botao(
            {.texto = T::x(u"tentar"_s),
             .aoTocar = [] { rodarSolto(SessaoApp::eu().recarregar(), u"main: tentar"_s); },
             .tipo = TipoBotao::contorno});
        tentar->setObjectName(u"tentar"_s);
        auto* sair =
            new Botao({.texto = T::x(u"sair"_s),
                       .aoTocar = [] { rodarSolto(SessaoApp::eu().sair(), u"main: sair"_s); },
                       .tipo = TipoBotao::fantasma});
        sair->setObjectName(u"sair"_s);
        botoes->addWidget(tentar);
        botoes->addWidget(sair);
        botoes->addStretch(1);
        b->addLayout(botoes);
        v->addWidget(m_bloco);
        v->addStretch(1);
        connect(&SessaoApp::eu(), &SessaoApp::mudou, this, &_Abrindo::ler);
        ler();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Tema::de(this).fundo);
    }
    bool event(QEvent* e) override {
        if (temaPodeTerMudado(e)) {
            EstiloDeTexto estilo = Tipografia::de(Tema::de(this))[PapelDeTexto::corpoMedio];
            estilo.cor = Tema::de(this).texto2;
            estilo.aplicar(m_texto);
            m_texto->setFixedHeight(m_texto->heightForWidth(m_texto->width()));
        }
        return QWidget::event(e);
    }

private:
    void ler() {
        const SessaoApp& s = SessaoApp::eu();
        if (const QString texto = T::x(s.chaveDoSemRede()); texto != m_texto->text()) {
            m_texto->setText(texto);
            m_texto->setFixedHeight(m_texto->heightForWidth(m_texto->width()));
        }
        m_bloco->setVisible(s.estado() == EstadoSessao::conferindo &&
                            (s.semRede() || m_inicioFalhou));
    }
    bool m_inicioFalhou;
    QWidget* m_bloco;
    QLabel* m_texto;
};

QString nomeDaRota(Rota r) {
    switch (r) {
    case Rota::inicio:
        return u"inicio"_s;
    case Rota::projetos:
        return u"projetos"_s;
    case Rota::projeto:
        return u"projeto"_s;
    case Rota::projetoDoSite:
        return u"projetoDoSite"_s;
    case Rota::uso:
        return u"uso"_s;
    case Rota::maquina:
        return u"maquina"_s;
    case Rota::lojas:
        return u"lojas"_s;
    case Rota::conta:
        return u"conta"_s;
    }
    return {};
}

} // namespace

QWidget* criarAbertura(bool inicioFalhou) {
    return new _Abrindo(inicioFalhou);
}

AppTolvendo::AppTolvendo(Dados dados, QWidget* pai)
    : Tema(SessaoApp::eu().cores(), pai), m_dados(std::move(dados)),
      m_doRoteador(new AvisoPorQuadro(this)) {
    setAutoFillBackground(true);
    m_pilha = new QStackedLayout(this);
    m_pilha->setContentsMargins(0, 0, 0, 0);

    // The root's creation, in order: window events, closing prevented, the updater's hook,
    // the exit request, the service's hooks.
    QPointer<AppTolvendo> eu(this);
    if (m_dados.gerente) {
        connect(m_dados.gerente, &GerenteDeJanela::fecharPedido, this, [this] {
            // A second close waits for nothing more: the first ends the program, unless it
            // failed, and then the next one tries again.
            if (!m_fechando) {
                m_fechando = true;
                m_fechamento.emplace(_aoFecharAJanela());
            }
        });
        rodarSolto(m_dados.gerente->impedirFechar(true), u"main: impedir fechar"_s);
    }
    Atualizador::eu().sairDoApp = [eu]() -> QCoro::Task<> {
        if (eu)
            co_await eu->_aoSairDoAtualizador();
    };
    if (m_dados.pedido)
        m_dados.pedido->definirOuvinte([eu]() -> QCoro::Task<> {
            if (eu)
                co_await eu->_limparAoSair();
        });
    Api::aoPerderSessao = [] { SessaoApp::eu().marcarFora(); };
    Api::aoAtingirLimite = [eu](QString janela, std::optional<qint64> liberaEm) {
        // Nothing shows before the root is in a window; the caller still gets its error.
        if (!eu || !eu->isVisible())
            return;
        rodarSolto(mostrarRecado(eu->m_tela ? eu->m_tela.data() : eu.data(),
                                 SessaoApp::eu().cores(), recadoDoLimite(janela, liberaEm)),
                   u"main: recado do limite"_s);
    };

    // The whole application's look follows the palette.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        aplicarTema(*app, montarTema(cores()));
        connect(this, &Tema::coresMudaram, app,
                [app](const Cores& c) { aplicarTema(*app, montarTema(c)); });
    }
    SessaoApp& sessao = SessaoApp::eu();
    connect(&sessao, &SessaoApp::mudou, this, [this] {
        definirCores(SessaoApp::eu().cores());
        _mostrarPorEstado();
    });
    connect(&Navegacao::eu(), &Navegacao::mudou, m_doRoteador, &AvisoPorQuadro::marcar);
    connect(&Projetos::eu(), &Projetos::mudou, m_doRoteador, &AvisoPorQuadro::marcar);
    connect(m_doRoteador, &AvisoPorQuadro::avisou, this, &AppTolvendo::_rotear);
    _mostrarPorEstado();
}

void AppTolvendo::showEvent(QShowEvent* e) {
    Tema::showEvent(e);
    // One notice host over the window, made once the root is in it.
    if (!m_avisos)
        m_avisos = new HospedeDeAvisos(window());
    // Notices raised before the window existed, or by what has no window (a failed save).
    seguirAvisosPendentes(this);
}

AppTolvendo::~AppTolvendo() {
    Api::aoPerderSessao = {};
    Api::aoAtingirLimite = {};
    Atualizador::eu().sairDoApp = {};
    if (m_dados.pedido)
        m_dados.pedido->definirOuvinte({});
}

QString AppTolvendo::vista() const {
    return m_nomeDaVista;
}

void AppTolvendo::_mostrarPorEstado() {
    QString nome;
    switch (SessaoApp::eu().estado()) {
    case EstadoSessao::conferindo:
        nome = u"abrindo"_s;
        break;
    case EstadoSessao::fora:
        nome = u"entrar"_s;
        break;
    case EstadoSessao::dentro:
        nome = u"dentro"_s;
        break;
    }
    if (nome == m_nomeDaVista && m_vista)
        return;
    QWidget* nova = nullptr;
    if (nome == u"abrindo"_s)
        nova = new _Abrindo(m_dados.inicioFalhou);
    else if (nome == u"entrar"_s)
        nova = new TelaEntrar;
    else
        nova = new QWidget; // the shell comes with the router's first screen
    if (m_vista) {
        m_pilha->removeWidget(m_vista);
        m_vista->deleteLater();
    }
    m_vista = nova;
    m_nomeDaVista = nome;
    m_tela = nullptr;
    m_chaveDaTela.clear();
    m_pilha->addWidget(nova);
    m_pilha->setCurrentWidget(nova);
    if (nome == u"dentro"_s)
        _rotear();
}

void AppTolvendo::_rotear() {
    if (m_nomeDaVista != u"dentro"_s || !m_vista)
        return;
    const Navegacao& nav = Navegacao::eu();
    Rota rota = nav.rota();
    QString chave;
    if (rota == Rota::projeto) {
        if (nav.projetoAberto() && Projetos::eu().porId(*nav.projetoAberto()))
            chave = *nav.projetoAberto();
        else
            rota = Rota::inicio; // `rota` itself stays as it is
    } else if (rota == Rota::projetoDoSite) {
        if (nav.siteAberto())
            chave = u"site-%1"_s.arg(*nav.siteAberto());
        else
            rota = Rota::inicio;
    }
    const QString qual = nomeDaRota(rota) + u'/' + chave;
    if (qual == m_chaveDaTela && m_tela)
        return;
    QWidget* tela = TelasDoRoteador::fabrica(rota)(chave);
    QWidget* casca = m_vista->findChild<QWidget*>(u"Casca"_s, Qt::FindDirectChildrenOnly);
    if (!casca || !m_vista->layout()) {
        // The shell is built once per entry into dentro.
        auto* v = new QVBoxLayout(m_vista);
        v->setContentsMargins(0, 0, 0, 0);
        casca = TelasDoRoteador::casca(tela);
        casca->setParent(m_vista);
        v->addWidget(casca);
    } else if (auto* real = qobject_cast<Casca*>(casca)) {
        if (QWidget* antes = real->trocarTela(tela))
            antes->deleteLater();
    } else if (casca->layout()) {
        if (m_tela) {
            delete casca->layout()->replaceWidget(m_tela, tela);
            m_tela->deleteLater();
        } else {
            casca->layout()->addWidget(tela);
        }
    }
    m_tela = tela;
    m_chaveDaTela = qual;
}

void AppTolvendo::_encerrar(int codigo) {
    if (m_dados.encerrar)
        m_dados.encerrar(codigo);
    else
        // After what is already queued: a trigger that waited for the clean-up is resumed from
        // the queue and must end before the program does.
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [codigo] { QCoreApplication::exit(codigo); });
}

QCoro::Task<> AppTolvendo::_aoFecharAJanela() {
    auto vivo = guarda(this);
    // A failure leaves the window in place with its close button alive: the clean-up is then
    // marked done (it logged why), and the next close goes straight on to destroying the window.
    try {
        co_await _limparAoSair();
    } catch (...) {
        if (vivo)
            m_fechando = false;
        co_return;
    }
    if (!vivo)
        co_return;
    if (m_dados.gerente) {
        try {
            co_await m_dados.gerente->destruir();
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: janela não destruída ("_s + textoDoErro(e) + u")"_s);
            if (vivo)
                m_fechando = false;
            co_return;
        }
    }
    // Destroying the window may take this view with it; the program ends all the same.
    if (vivo)
        _encerrar(0);
    else
        QCoreApplication::exit(0);
}

QCoro::Task<> AppTolvendo::_aoSairDoAtualizador() {
    auto vivo = guarda(this);
    co_await _limparAoSair();
    if (vivo)
        _encerrar(0);
}

QCoro::Task<> AppTolvendo::_limparAoSair() {
    if (m_limpo)
        co_return;
    if (m_saindo) {
        // A trigger during the clean-up waits for it. Through a completer of its own, not the
        // root's signal: the root may go before the clean-up ends, and the waiter must still
        // be resumed rather than left suspended.
        Completador<> fim = m_limpeza;
        co_await fim;
        co_return;
    }
    m_saindo = true;
    // Every way out of the clean-up (its end, a failure, the root gone) releases the waiters.
    const auto soltarEsperas = qScopeGuard([fim = m_limpeza]() mutable { fim.concluir(); });
    auto vivo = guarda(this);
    anotarDiagnostico(u"main: saindo"_s);
    // A picker left open would hold its task, and the exit with it.
    fecharDialogosAbertos();
    // The jobs first: a running turn is stored ("interrompido") before its agent goes. A
    // failure of these two ends the clean-up and reaches its trigger; later triggers then go
    // straight on to their own step.
    try {
        if (m_dados.encerrarTrabalhos) {
            co_await m_dados.encerrarTrabalhos();
        } else {
            co_await Trabalhos::eu().fecharTudo();
            co_await Maquina::eu().matarTodos();
        }
    } catch (...) {
        try {
            throw;
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: limpeza da saída falhou ("_s + textoDoErro(e) + u")"_s);
        } catch (...) {
            anotarDiagnostico(u"main: limpeza da saída falhou (erro desconhecido)"_s);
        }
        if (vivo) {
            m_limpo = true;
            emit limpou();
        }
        throw;
    }
    // What left every tree and group on its way still carries this run's mark.
    try {
        const int marcados = co_await Processos::derrubarMarcados();
        if (marcados > 0)
            anotarDiagnostico(
                u"main: %1 processo(s) desta execução derrubados na saída"_s.arg(marcados));
    } catch (const std::exception& e) {
        anotarDiagnostico(u"main: marcados não derrubados ("_s + textoDoErro(e) + u")"_s);
    }
    if (!vivo)
        co_return;
    if (!co_await aguardarSoltos(m_dados.limiteDosSoltos))
        anotarDiagnostico(u"main: %1 tarefa(s) ainda rodando na saída"_s.arg(soltosRodando()));
    try {
        co_await Guardar::gravarAdiados();
    } catch (const std::exception& e) {
        anotarDiagnostico(u"main: preferências não gravadas na saída ("_s + textoDoErro(e) +
                          u")"_s);
    }
    if (!vivo)
        co_return;
    if (m_dados.arquivoDoApp)
        if (const std::optional<QString> dono = m_dados.arquivoDoApp())
            QFile::remove(*dono);
    m_limpo = true;
    emit limpou();
}
