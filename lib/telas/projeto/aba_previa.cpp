/*
 * Draws the state of a project's preview server: its address, the buttons to open, stop or start
 * it, and its last error or unexpected stop. The panel keeps no copy of that state and reads it
 * from the runner at each rebuild. A change in the runner marks the notice, the notice later calls
 * the rebuild, and the buttons call the runner, whose changes come back by the same path. Handlers
 * check again that the runner exists, since it may go away before the click.
 */
#include "telas/projeto/aba_previa.h"

#include "agente/previa.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "nucleo/textos.h"
#include "plataforma/abrir_endereco.h"
#include "telas/projeto/pecas_das_abas.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"
#include "ui/controles/vazio.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The play icon in the raised 46-unit box of the empty state.
class _IconeDaPrevia : public QWidget {
public:
    _IconeDaPrevia() { setFixedSize(46, 46); }

protected:
    // The icon is centred: 13 units, 20 of icon and 13 more make the 46 of the fixed size.
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pintarCaixa(p, rect(), 12, c.fundoElevado, c.linha);
        pintarIcone(p, Icones::play(), QRectF(13, 13, 20, 20), c.texto2);
    }
};

// The green box that says where the server is on the air.
class _CaixaNoAr : public QWidget {
public:
    // The layout makes the label a child of the box, so the two are deleted together.
    explicit _CaixaNoAr(_RotuloDaAba* texto) {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(14, 10, 14, 10);
        l->addWidget(texto);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-unit inset keeps the outline inside the widget and on pixel centres: a box 200
        // wide is drawn from 0.5 to 199.5.
        pintarCaixa(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, c.verdeSuave,
                    comOpacidade(c.verde, 0.35));
    }
};

// The raised box around the last lines of a server that stopped.
class _CaixaDaSaida : public QWidget {
public:
    explicit _CaixaDaSaida(QWidget* saida) {
        auto* l = new QHBoxLayout(this);
        // One unit on each side keeps the inner view from covering the outline.
        l->setContentsMargins(1, 1, 1, 1);
        l->addWidget(saida);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        pintarCaixa(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, c.fundoElevado, c.linha);
    }
};

} // namespace

// The first build is direct, so the panel has content at once; later ones wait for the notice,
// because a rebuild deletes the very button whose click may still be running. With no runner
// nothing is connected to the notice and the body stays blank.
_PainelPrevia::_PainelPrevia(Previa* previa, QWidget* pai)
    : QWidget(pai), m_previa(previa), m_aviso(this), m_raiz(new QVBoxLayout(this)) {
    m_raiz->setContentsMargins(0, 0, 0, 0);
    // Rebuilt through the notice: the runner notifies from inside a button's own click.
    if (m_previa)
        connect(m_previa, &Previa::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&m_aviso, &AvisoPorQuadro::avisou, this, &_PainelPrevia::_montar);
    _montar();
}

// Replaces the whole body from the runner's present state. With no runner it is blank, with one
// that cannot run the project it is the empty state, and otherwise it is the full column.
void _PainelPrevia::_montar() {
    ManterFoco foco(this);
    // The old widgets go with the body, so the pointers to them are cleared below, before the
    // early returns that would otherwise leave them dangling.
    delete m_corpo;
    m_corpo = new QWidget;
    m_raiz->addWidget(m_corpo);
    m_vazio = nullptr;
    m_noAr = nullptr;
    m_abrir = nullptr;
    m_parar = nullptr;
    m_subir = nullptr;
    m_erro = nullptr;
    m_parou = nullptr;
    m_saidaDaParada = nullptr;
    if (!m_previa)
        return;

    if (!m_previa->sabeRodar()) {
        auto* l = new QVBoxLayout(m_corpo);
        l->setContentsMargins(0, 0, 0, 0);
        m_vazio = new Vazio({.titulo = T::x(u"previa_titulo"_s),
                             .texto = T::x(u"previa_sem_molde"_s),
                             .icone = Icones::play()});
        l->addWidget(m_vazio);
        return;
    }

    auto* externo = new QVBoxLayout(m_corpo);
    externo->setContentsMargins(24, 24, 24, 24);
    externo->addStretch(1);
    auto* linha = new QHBoxLayout;
    auto* miolo = new QWidget;
    miolo->setMaximumWidth(larguraMaxima);
    miolo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    linha->addStretch(1);
    // With stretches of 1, 1000 and 1 the middle takes nearly the whole width, about 500 of 501
    // units, until it reaches its maximum; from there the sides share the rest and keep it
    // centred.
    linha->addWidget(miolo, 1000);
    linha->addStretch(1);
    externo->addLayout(linha);
    externo->addStretch(1);

    auto* coluna = new QVBoxLayout(miolo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(10);
    coluna->addWidget(new _IconeDaPrevia, 0, Qt::AlignHCenter);
    coluna->addSpacing(4);
    auto* titulo =
        new _RotuloDaAba(T::x(u"previa_titulo"_s), PapelDeTexto::tituloGrande, &Cores::texto);
    titulo->setAlignment(Qt::AlignHCenter);
    coluna->addWidget(titulo);
    auto* texto =
        new _RotuloDaAba(T::x(u"previa_texto"_s), PapelDeTexto::corpoMedio, &Cores::texto2);
    texto->setAlignment(Qt::AlignHCenter);
    coluna->addWidget(texto);

    // Read once, so the green box and the open button agree within one build. It can be absent
    // even while the server is on the air.
    const std::optional<QString> url = m_previa->url();
    if (url) {
        coluna->addSpacing(6);
        m_noAr = new _RotuloDaAba(T::x(u"previa_no_ar"_s, {{u"url"_s, *url}}),
                                  PapelDeTexto::rotuloMedio, &Cores::verde);
        m_noAr->setAlignment(Qt::AlignHCenter);
        // Lets the address be selected with the mouse and copied by hand.
        m_noAr->setTextInteractionFlags(Qt::TextSelectableByMouse);
        coluna->addWidget(new _CaixaNoAr(m_noAr));
    }

    coluna->addSpacing(8);
    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(10);
    botoes->addStretch(1);
    // The actions capture this pointer by value. It turns null when the runner is destroyed, and
    // the click then does nothing.
    const QPointer<Previa> previa = m_previa;
    if (m_previa->noAr()) {
        // Without an address there is nothing to open, so the button is shown with an empty
        // action.
        m_abrir = new Botao({.texto = T::x(u"previa_abrir"_s),
                             .aoTocar = url ? std::function<void()>([this] { _abrirNoNavegador(); })
                                            : std::function<void()>(),
                             .tipo = TipoBotao::aurora,
                             .icone = Icones::abrirFora()});
        m_parar = new Botao({.texto = T::x(u"previa_parar"_s),
                             .aoTocar =
                                 [previa] {
                                     if (previa)
                                         previa->parar();
                                 },
                             .tipo = TipoBotao::contorno});
        botoes->addWidget(m_abrir);
        botoes->addWidget(m_parar);
    } else {
        // While the server is starting the button shows as loading and has no action, so a second
        // click cannot start it twice.
        const bool subindo = m_previa->subindo();
        m_subir = new Botao(
            {.texto = T::x(u"previa_subir"_s),
             .aoTocar = subindo ? std::function<void()>() : std::function<void()>([previa] {
                 if (previa)
                     rodarSolto(previa->subir(), u"previa"_s);
             }),
             .tipo = TipoBotao::aurora,
             .icone = Icones::play(),
             .carregando = subindo});
        botoes->addWidget(m_subir);
    }
    botoes->addStretch(1);
    coluna->addLayout(botoes);

    // The error is shown below whichever buttons were drawn. One code selects the missing tool
    // message, and any other falls to the text also used when the project cannot be run.
    if (const std::optional<QString> erro = m_previa->erro()) {
        coluna->addSpacing(4);
        m_erro = new _RotuloDaAba(
            T::x(*erro == u"sem_ferramenta"_s ? u"maq_falta"_s : u"previa_sem_molde"_s),
            PapelDeTexto::corpoPequeno, &Cores::ambar);
        m_erro->setAlignment(Qt::AlignHCenter);
        coluna->addWidget(m_erro);
    }

    // A server that stopped by itself is said, with its code and its last lines; "Subir a
    // prévia" above starts it again.
    if (const std::optional<Previa::Parada> parada = m_previa->parada()) {
        coluna->addSpacing(4);
        // Output of nothing but spaces and line breaks counts as none: the message changes and no
        // output box is made.
        const bool semSaida = parada->ultimasLinhas.trimmed().isEmpty();
        m_parou = new _RotuloDaAba(
            T::x(semSaida ? u"previa_parou_sem_saida"_s : u"previa_parou"_s,
                 {{u"codigo"_s, QString::number(parada->codigo)}}),
            PapelDeTexto::corpoPequeno, &Cores::vermelho);
        m_parou->setAlignment(Qt::AlignHCenter);
        coluna->addWidget(m_parou);
        if (!semSaida) {
            m_saidaDaParada = new _TextoDeCodigo(true);
            m_saidaDaParada->setObjectName(u"saidaDaParada"_s);
            m_saidaDaParada->setPlainText(parada->ultimasLinhas);
            m_saidaDaParada->definirRecuo(QMargins(10, 8, 10, 8));
            // Room for its lines (a few at most), no more.
            const int linhas = std::min<int>(8, parada->ultimasLinhas.count(u'\n') + 1);
            m_saidaDaParada->setFixedHeight(linhas * m_saidaDaParada->fontMetrics().lineSpacing() +
                                            20);
            // The box draws the background; the view's own stays clear.
            m_saidaDaParada->viewport()->setAutoFillBackground(false);
            coluna->addWidget(new _CaixaDaSaida(m_saidaDaParada));
        }
    }
}

// The server may have stopped since the button was drawn, so the runner and its address are
// checked again at the click.
void _PainelPrevia::_abrirNoNavegador() {
    if (!m_previa || !m_previa->url())
        return;
    const QString url = *m_previa->url();
    // A failure to open is only written to the diagnostics; the panel does not change.
    if (!Plataforma::abrirEndereco(QUrl(url)))
        anotarDiagnostico(u"prévia: o navegador não abriu "_s + url);
}
