#include "telas/projeto_do_site/tela_projeto_do_site.h"

#include "agente/navegacao.h"
#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "dados/sincronizacao.h"
#include "nucleo/api.h"
#include "nucleo/erro_api.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"
#include "plataforma/abrir_endereco.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/projeto/voz_da_tela.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"
#include "ui/controles/texto_de_fora.h"
#include "ui/controles/vazio.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/conversa/texto_rico.h"
#include "ui/voz/botao_microfone.h"
#include "ui/voz/camada_orvi.h"
#include "voz/abertura_voz.h"
#include "voz/entrega_do_orvi.h"
#include "voz/sessao_voz.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// Scrolled this close to the oldest message built, the next older ones are built.
constexpr int kPertoDoTopoDoSite = 400;

// The published address as one to open in the browser: only http and https with a host. It
// comes from the service, and any other scheme would hand a local file or a program's handler
// to the desktop's opener.
std::optional<QUrl> _enderecoDaWeb(const std::optional<QString>& texto) {
    if (!texto)
        return std::nullopt;
    const QUrl url(texto->trimmed(), QUrl::StrictMode);
    const QString esquema = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (esquema != u"http"_s && esquema != u"https"_s))
        return std::nullopt;
    return url;
}

// The person's mark beside their message: a 24 px circle holding the person icon.
class _AvatarDoSite : public QWidget {
public:
    _AvatarDoSite() {
        setFixedSize(24, 24);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.linha, 1));
        p.setBrush(c.fundoElevado);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        pintarIcone(p, Icones::pessoa(), QRectF(5, 5, 14, 14), c.texto2);
    }
};

// A 1 px line across.
class _LinhaDoSite : public QWidget {
public:
    _LinhaDoSite() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Tema::de(this).linha);
    }
};

// The person's text: selectable body text in the palette's text colour, as plain text.
class _TextoDaPessoaNoSite : public TextoDeBloco {
public:
    explicit _TextoDaPessoaNoSite(QString texto) : TextoDeBloco(true), m_texto(std::move(texto)) {
        escrever();
    }

protected:
    bool event(QEvent* e) override {
        if (temaPodeTerMudado(e))
            escrever();
        return TextoDeBloco::event(e);
    }

private:
    void escrever() {
        const QColor cor = Tema::de(this).texto;
        if (cor == m_cor)
            return;
        m_cor = cor;
        QTextDocument* doc = document();
        doc->clear();
        doc->setDocumentMargin(0);
        QTextCursor c(doc);
        QTextBlockFormat bloco;
        bloco.setLineHeight(std::round(14.5 * 1.5), QTextBlockFormat::FixedHeight);
        c.setBlockFormat(bloco);
        QTextCharFormat formato;
        formato.setFont(fonteDosControles(14.5));
        formato.setForeground(cor);
        c.insertText(m_texto, formato);
        medirDeNovo();
    }

    QString m_texto;
    QColor m_cor;
};

// A column at most `largura` wide, centred in the room it is given.
QWidget* _centradaNoSite(QWidget* conteudo, int largura, QMargins margens = {}) {
    auto* fora = new QWidget;
    auto* linha = new QHBoxLayout(fora);
    linha->setContentsMargins(margens);
    linha->setSpacing(0);
    linha->addStretch(0);
    conteudo->setMaximumWidth(largura);
    conteudo->setSizePolicy(QSizePolicy::Expanding, conteudo->sizePolicy().verticalPolicy());
    linha->addWidget(conteudo, 1);
    linha->addStretch(0);
    return fora;
}

} // namespace

// ---- _MensagemDoSite ----

_MensagemDoSite::_MensagemDoSite(MensagemSite mensagem, QWidget* pai)
    : QWidget(pai), m_mensagem(std::move(mensagem)) {
    setObjectName(u"mensagem"_s);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, espacoDepois(m_mensagem.papel));
    coluna->setSpacing(0);
    if (m_mensagem.papel == u"usuario"_s) {
        auto* linha = new QHBoxLayout;
        linha->setSpacing(12);
        linha->addWidget(new _AvatarDoSite, 0, Qt::AlignTop);
        m_daPessoa = new _TextoDaPessoaNoSite(m_mensagem.texto);
        linha->addWidget(m_daPessoa, 1);
        coluna->addLayout(linha);
    } else if (m_mensagem.papel == u"sistema"_s) {
        m_doSistema = new _Texto(fonteDosControles(11.5, 400, true), &Cores::texto2, 40, 1.5);
        m_doSistema->definirTexto(m_mensagem.texto);
        coluna->addWidget(m_doSistema);
    } else {
        m_doAgente = new TextoRico(m_mensagem.texto, 14.5);
        coluna->addWidget(m_doAgente);
    }
}

int _MensagemDoSite::espacoDepois(const QString& papel) {
    if (papel == u"usuario"_s)
        return 22;
    if (papel == u"sistema"_s)
        return 18;
    return 30;
}

// ---- TelaProjetoDoSite ----

TelaProjetoDoSite::TelaProjetoDoSite(qint64 idSite, QWidget* pai) : QWidget(pai), m_idSite(idSite) {
    setObjectName(u"telaProjetoDoSite"_s);
    m_voz = new VozDaTela(this, u"voz_pedindo"_s);
    connect(m_voz, &VozDaTela::mudou, this, &TelaProjetoDoSite::_aoMudarVoz);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    _mostrar();
    rodarSolto(_carregar(), u"projeto do site"_s);
}

TelaProjetoDoSite::~TelaProjetoDoSite() {
    // Leaving the screen ends an open session without waiting for it; its spoken request
    // never reaches a screen being taken apart.
    delete std::exchange(m_voz, nullptr);
}

SessaoVoz* TelaProjetoDoSite::voz() const {
    return m_voz ? m_voz->sessao() : nullptr;
}

CamadaOrvi* TelaProjetoDoSite::camada() const {
    return m_voz ? m_voz->camada() : nullptr;
}

QList<_MensagemDoSite*> TelaProjetoDoSite::mensagensMostradas() const {
    QList<_MensagemDoSite*> lista;
    if (!m_lista)
        return lista;
    for (int i = 0; i < m_lista->count(); ++i)
        if (auto* m = qobject_cast<_MensagemDoSite*>(m_lista->itemAt(i)->widget()))
            lista << m;
    return lista;
}

// What the screen shows: the body once the project is loaded (built once: the request box
// keeps its text), else the load error with its retry, else a spinner.
void TelaProjetoDoSite::_mostrar() {
    if (m_projeto && m_caixa)
        return;
    // A view that goes with the focus (its retry pressed) hands it to the same control of the
    // next, else to the screen itself, which holds it while the spinner shows: Qt would give it
    // to the window's next stop, which may be anywhere (the side bar).
    ManterFoco foco(this, this);
    const bool naTela = window()->focusWidget() == this;
    QWidget* nova = nullptr;
    if (m_projeto) {
        nova = _corpo();
    } else {
        nova = new QWidget;
        auto* coluna = new QVBoxLayout(nova);
        coluna->setContentsMargins(32, 32, 32, 32);
        coluna->addStretch(1);
        if (m_erroDeCarga) {
            auto* caixa = new CaixaErro({.mensagem = *m_erroDeCarga, .aoTentar = [this] {
                                             rodarSolto(_carregar(), u"projeto do site"_s);
                                         }});
            caixa->setObjectName(u"erroDeCarga"_s);
            coluna->addWidget(caixa, 0, Qt::AlignHCenter);
        } else {
            auto* anel = new _Anel(20, 2, &Cores::texto3);
            anel->setObjectName(u"carregando"_s);
            coluna->addWidget(anel, 0, Qt::AlignHCenter);
        }
        coluna->addStretch(1);
    }
    if (m_vista) {
        layout()->removeWidget(m_vista);
        m_vista->hide();
        m_vista->deleteLater();
    }
    m_vista = nova;
    layout()->addWidget(m_vista);
    if (naTela) {
        // On into the view that came: the request box, where a key types, else the retry.
        QWidget* alvo =
            m_caixa ? static_cast<QWidget*>(m_caixa->campo()) : m_vista->findChild<Botao*>();
        if (alvo) {
            m_vista->show();
            alvo->setFocus(motivoDoFoco(this));
        }
    }
    if (CamadaOrvi* c = camada())
        c->raise();
    emit mudou();
}

QCoro::Task<> TelaProjetoDoSite::_carregar() {
    auto vivo = guarda(this);
    m_erroDeCarga.reset();
    _mostrar();
    try {
        DetalheProjetoSite detalhe = co_await Api::detalheDoProjetoSite(m_idSite);
        if (!vivo)
            co_return;
        m_projeto = std::move(detalhe.projeto);
        m_mensagens = std::move(detalhe.mensagens);
        m_urlPublicada = std::move(detalhe.urlPublicada);
        _mostrar();
    } catch (const std::exception& e) {
        // A reply the client cannot read counts as the service's fault: the person gets the
        // retry rather than a spinner that never ends.
        const auto* api = dynamic_cast<const ErroApi*>(&e);
        if (!api)
            anotarDiagnostico(u"projeto do site %1: %2"_s.arg(m_idSite).arg(textoDoErro(e)));
        if (!vivo)
            co_return;
        m_erroDeCarga = T::x(chaveDoErroDoServico(e));
        _mostrar();
    }
}

QWidget* TelaProjetoDoSite::_corpo() {
    const ProjetoSite& projeto = *m_projeto;
    auto* corpo = new QWidget;
    auto* coluna = new QVBoxLayout(corpo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);

    // Header: name and "No site · when", the badge, then the buttons.
    auto* cabecalho = new QWidget;
    cabecalho->setObjectName(u"cabecalho"_s);
    cabecalho->setFixedHeight(58);
    auto* topo = new QHBoxLayout(cabecalho);
    topo->setContentsMargins(24, 0, 20, 0);
    topo->setSpacing(0);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(3);
    textos->addStretch(1);
    auto* nome = new _Texto(fonteDaMarca(16), &Cores::texto);
    nome->setObjectName(u"nome"_s);
    nome->definirTexto(nomeParaMostrar(projeto.nome));
    textos->addWidget(nome);
    auto* quando = new _Texto(fonteDosControles(11, 400, true), &Cores::texto3);
    quando->setObjectName(u"quando"_s);
    quando->definirTexto(T::x(u"sinc_no_site"_s) + u" · "_s + Fmt::relativo(projeto.atualizado));
    textos->addWidget(quando);
    textos->addStretch(1);
    topo->addLayout(textos);
    topo->addSpacing(16);
    topo->addWidget(new Selo({.texto = T::x(u"sinc_no_site"_s), .cor = CorSelo::azul}), 0,
                    Qt::AlignVCenter);
    topo->addStretch(1);
    topo->addSpacing(16);
    m_lugarDosBotoes = new QHBoxLayout;
    m_lugarDosBotoes->setSpacing(8);
    topo->addLayout(m_lugarDosBotoes);
    coluna->addWidget(cabecalho);
    coluna->addWidget(new _LinhaDoSite);

    // The messages, filling the height.
    if (m_mensagens.isEmpty()) {
        auto* vazio = new QWidget;
        auto* v = new QVBoxLayout(vazio);
        v->setContentsMargins(24, 24, 24, 24);
        v->addStretch(1);
        auto* bloco = new Vazio({.titulo = nomeParaMostrar(projeto.nome),
                                 .texto = T::x(u"sinc_ver_texto"_s),
                                 .icone = Icones::nuvem()});
        bloco->setObjectName(u"semMensagens"_s);
        v->addWidget(bloco);
        v->addStretch(1);
        coluna->addWidget(vazio, 1);
    } else {
        m_rolagem = new QScrollArea;
        m_rolagem->setObjectName(u"mensagens"_s);
        m_rolagem->setWidgetResizable(true);
        m_rolagem->setFrameShape(QFrame::NoFrame);
        m_rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_rolagem->viewport()->setAutoFillBackground(false);
        auto* lista = new QWidget;
        m_lista = new QVBoxLayout(lista);
        m_lista->setContentsMargins(0, 0, 0, 0);
        m_lista->setSpacing(0);
        // Few messages sit at the bottom, by the request box, as the newest always do.
        m_lista->addStretch(1);
        auto* pagina = _centradaNoSite(lista, larguraMaxima, QMargins(24, 28, 24, 8));
        pagina->setAutoFillBackground(false);
        m_rolagem->setWidget(pagina);
        QScrollBar* barra = m_rolagem->verticalScrollBar();
        // Centred in the screen's whole width, as the request box below is: while the scroll
        // bar shows (it does while there is a range), its width comes off the right margin.
        connect(barra, &QScrollBar::rangeChanged, pagina, [pagina, barra](int minimo, int maximo) {
            const int direita = maximo > minimo ? std::max(0, 24 - barra->sizeHint().width()) : 24;
            pagina->layout()->setContentsMargins(24, 28, direita, 8);
        });
        // The list is anchored at its end: growth above (older messages built, a wider or
        // narrower window) keeps what is seen in place.
        connect(barra, &QScrollBar::valueChanged, this, [this, barra](int valor) {
            m_doFundo = barra->maximum() - valor;
            if (valor < kPertoDoTopoDoSite)
                _maisMensagens();
        });
        connect(barra, &QScrollBar::rangeChanged, this, [this, barra](int, int maximo) {
            barra->setValue(maximo - m_doFundo);
            if (barra->value() < kPertoDoTopoDoSite)
                _maisMensagens();
        });
        coluna->addWidget(m_rolagem, 1);
        m_construidas = 0;
        m_doFundo = 0;
        _maisMensagens();
    }

    // At the bottom: the status line, then the request box.
    auto* baixo = new QWidget;
    auto* pe = new QVBoxLayout(baixo);
    pe->setContentsMargins(0, 8, 0, 0);
    pe->setSpacing(10);
    m_lugarDaSituacao = new QVBoxLayout;
    m_lugarDaSituacao->setContentsMargins(4, 0, 4, 0);
    pe->addLayout(m_lugarDaSituacao);
    m_microfone = new BotaoMicrofone({.aoTocar = [this] { _abrirOrvi(); },
                                      .ocupado = false,
                                      .chaveDica = u"voz_botao_projeto"_s});
    m_microfone->setObjectName(u"microfone"_s);
    m_caixa =
        new CaixaPedido({.aoEnviar =
                             [this](QString texto, QString nivel, QString esforco, QList<Anexo>) {
                                 // Attachments cannot be given here (the box offers none).
                                 rodarSolto(_trazer(texto, nivel, esforco), u"projeto do site"_s);
                             },
                         .dica = T::x(u"pedido_lugar_ajuste"_s),
                         .autofoco = false,
                         .mostrarAnexar = false,
                         .extra = m_microfone});
    pe->addWidget(m_caixa);
    coluna->addWidget(_centradaNoSite(baixo, larguraMaxima, QMargins(24, 0, 24, 20)));

    _montarBotoes();
    _montarSituacao();
    return corpo;
}

// Builds the next older messages, up to porLote, above the ones built.
void TelaProjetoDoSite::_maisMensagens() {
    if (!m_lista || m_construidas >= m_mensagens.size() || m_maisAgendado)
        return;
    // Not from inside the scroll bar's own signal: the layout it reports on changes here.
    m_maisAgendado = true;
    QTimer::singleShot(0, this, [this] {
        m_maisAgendado = false;
        const int total = int(m_mensagens.size());
        const int ate = total - m_construidas;
        const int de = std::max(0, ate - porLote);
        for (int i = de; i < ate; ++i)
            m_lista->insertWidget(1 + (i - de), new _MensagemDoSite(m_mensagens[i]));
        m_construidas = total - de;
    });
}

void TelaProjetoDoSite::_montarBotoes() {
    if (!m_lugarDosBotoes)
        return;
    ManterFoco foco(this);
    for (Botao* b : {m_abrir, m_editar}) {
        if (!b)
            continue;
        m_lugarDosBotoes->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    m_abrir = nullptr;
    if (const std::optional<QUrl> endereco = _enderecoDaWeb(m_urlPublicada)) {
        m_abrir = new Botao({.texto = T::x(u"abrir"_s),
                             .aoTocar = [url = *endereco] { Plataforma::abrirEndereco(url); },
                             .tipo = TipoBotao::contorno,
                             .icone = Icones::abrirFora(),
                             .compacto = true});
        m_abrir->setObjectName(u"abrir"_s);
        m_lugarDosBotoes->addWidget(m_abrir);
    }
    std::function<void()> editar;
    if (!m_trazendo)
        editar = [this] { rodarSolto(_trazer(), u"projeto do site"_s); };
    m_editar = new Botao({.texto = T::x(u"sinc_editar"_s),
                          .aoTocar = std::move(editar),
                          .tipo = TipoBotao::contorno,
                          .icone = Icones::lapis(),
                          .carregando = m_trazendo,
                          .compacto = true});
    m_editar->setObjectName(u"editar"_s);
    m_lugarDosBotoes->addWidget(m_editar);
}

void TelaProjetoDoSite::_montarSituacao() {
    if (!m_lugarDaSituacao)
        return;
    // "Tentar" gone with the error: on to the request box.
    ManterFoco foco(this, m_caixa);
    if (m_situacaoVista) {
        m_lugarDaSituacao->removeWidget(m_situacaoVista);
        m_situacaoVista->hide();
        m_situacaoVista->deleteLater();
    }
    m_situacaoVista = new QWidget;
    m_situacaoVista->setObjectName(u"situacao"_s);
    auto* linha = new QHBoxLayout(m_situacaoVista);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->setSpacing(10);
    m_tentar = nullptr;
    if (m_erro) {
        m_linha = new _Texto(fonteDosControles(12.5), &Cores::vermelho, 2);
        m_linha->definirTexto(*m_erro);
        linha->addWidget(m_linha, 1, Qt::AlignVCenter);
        m_tentar = new Botao({.texto = T::x(u"tentar"_s),
                              .aoTocar = [this] { _tentar(); },
                              .tipo = TipoBotao::contorno,
                              .icone = Icones::atualizar(),
                              .compacto = true});
        m_tentar->setObjectName(u"tentar"_s);
        linha->addWidget(m_tentar, 0, Qt::AlignVCenter);
    } else {
        m_linha = new _Texto(fonteDosControles(12), &Cores::texto2, 2);
        m_linha->definirTexto(m_situacao.value_or(T::x(u"sinc_ao_conversar"_s)));
        linha->addWidget(m_linha, 1);
    }
    m_linha->setObjectName(u"linha"_s);
    m_lugarDaSituacao->addWidget(m_situacaoVista);
}

// The bring started or ended: the buttons, the status line, the box and the microphone.
void TelaProjetoDoSite::_seguirTrazendo() {
    _montarBotoes();
    _montarSituacao();
    if (m_caixa && m_caixa->dados().bloqueado != m_trazendo) {
        CaixaPedido::Dados d = m_caixa->dados();
        d.bloqueado = m_trazendo;
        m_caixa->atualizar(std::move(d));
    }
    if (m_microfone)
        m_microfone->definirOcupado(m_trazendo || m_voz->aberta());
    emit mudou();
}

QCoro::Task<> TelaProjetoDoSite::_trazer(std::optional<QString> pedido, QString nivel,
                                         QString esforco, bool doOrvi) {
    if (!m_projeto || m_trazendo)
        co_return;
    const bool comPedido = pedido && !pedido->trimmed().isEmpty();
    const ProjetoSite site = *m_projeto;
    const QList<MensagemSite> conversa = m_mensagens;
    m_trazendo = true;
    m_erro.reset();
    m_situacao = T::x(u"sinc_baixando"_s, {{u"nome"_s, site.nome}});
    _seguirTrazendo();
    auto vivo = guarda(this);
    try {
        // Runs to its end even when the screen closes meanwhile: the project still lands.
        auto tarefa = Sincronizacao::trazerDoSite(site, conversa);
        ProjetoLocalPtr local = co_await std::move(tarefa);
        if (!vivo)
            co_return;
        if (comPedido) {
            if (doOrvi)
                EntregaDoOrvi::aguardar(local->id);
            Navegacao::eu().abrirProjetoComPedido(local->id, *pedido, nivel, esforco);
        } else {
            Navegacao::eu().abrirProjeto(local->id);
        }
        // `trazendo` stays: the shell replaces this screen.
    } catch (const std::exception& e) {
        anotarDiagnostico(u"trazer do site: projeto %1 (versão %2) falhou: %3"_s.arg(site.id)
                              .arg(site.versaoAtual)
                              .arg(textoDoErro(e)));
        if (!vivo)
            co_return;
        // A download that lost the connection says so too, not only a failed service call.
        m_trazendo = false;
        m_situacao.reset();
        m_erro = T::x(chaveDoErroDoServico(e));
        if (comPedido)
            m_pedidoGuardado = PedidoGuardado{esforco, nivel, *pedido};
        _seguirTrazendo();
    }
}

void TelaProjetoDoSite::_tentar() {
    const std::optional<PedidoGuardado> guardado = std::exchange(m_pedidoGuardado, std::nullopt);
    std::optional<QString> pedido;
    if (guardado)
        pedido = guardado->pedido;
    // A kept spoken request goes again as a typed one: no spoken delivery.
    rodarSolto(_trazer(pedido, guardado ? guardado->nivel : u"auto"_s,
                       guardado ? guardado->esforco : u"auto"_s, false),
               u"projeto do site"_s);
}

void TelaProjetoDoSite::_abrirOrvi() {
    if (m_voz->aberta() || m_trazendo)
        return;
    m_voz->abrir([id = m_idSite] { return abrirVozNoServico(u"projeto"_s, id); },
                 [this](const VozDaTela::PedidoFalado& p) {
                     rodarSolto(_trazer(p.texto, p.nivel, p.esforco, true), u"projeto do site"_s);
                 },
                 [this] { _abrirOrvi(); });
}

void TelaProjetoDoSite::_aoMudarVoz() {
    if (m_microfone)
        m_microfone->definirOcupado(m_trazendo || m_voz->aberta());
    emit mudou();
}
