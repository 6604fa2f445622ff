#include "telas/casca/lateral.h"

#include "agente/trabalhos/trabalhos.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "dados/projetos.h"
#include "maquina/ambiente.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "telas/casca/casca.h"
#include "telas/casca/quadro_de_uso.h"
#include "ui/assistente/entrada_do_assistente.h"
#include "ui/controles/aurora.h"
#include "ui/controles/botao.h"
#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/tema.h"
#include "ui/controles/texto_de_fora.h"
#include "ui/voz/orbe_do_orvi.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kRecuo = 14; // the side bar's horizontal padding
constexpr int kEntreNavs = 2;
// Above and below the project list's header.
constexpr int kAcimaDoCabecalho = 6;
constexpr int kSobOCabecalho = 4;
constexpr std::chrono::milliseconds kTransicao{160};

// The brand symbol, drawn from the compiled-in picture at the view's size.
class _Simbolo : public QWidget {
public:
    explicit _Simbolo(int lado) : m_imagem(u":/assets/marca/simbolo.png"_s) {
        setFixedSize(lado, lado);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), m_imagem);
    }

private:
    QImage m_imagem;
};

// The projects' scrolling view. Tab out of it leaves it as it is: QScrollArea would bring the
// control that had the focus back into view after the focus left, undoing the return to the
// top.
class _RolagemDosProjetos : public QScrollArea {
protected:
    bool focusNextPrevChild(bool proximo) override {
        const bool movido = QWidget::focusNextPrevChild(proximo);
        if (QWidget* f = QApplication::focusWidget(); f && widget() && widget()->isAncestorOf(f))
            ensureWidgetVisible(f);
        return movido;
    }
};

// The text key of a main screen's navigation label.
QString _chaveDoNav(Rota rota) {
    switch (rota) {
    case Rota::projetos:
        return u"nav_projetos"_s;
    case Rota::uso:
        return u"nav_uso"_s;
    case Rota::maquina:
        return u"nav_maquina"_s;
    case Rota::lojas:
        return u"nav_lojas"_s;
    default:
        return u"nav_inicio"_s;
    }
}

// A vertical stack without margins.
QVBoxLayout* _coluna(QWidget* dono = nullptr, int espaco = 0) {
    auto* l = dono ? new QVBoxLayout(dono) : new QVBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(espaco);
    return l;
}

} // namespace

// ---- _Marca ----

_Marca::_Marca(QWidget* pai)
    : QWidget(pai), m_lema(new _Texto(fonteDosControles(10.5), &Cores::texto3)) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(2, 0, 0, 0);
    l->setSpacing(10);
    l->addWidget(new _Simbolo(26), 0, Qt::AlignVCenter);
    auto* textos = _coluna(nullptr, 1);
    auto* nome = new _Texto(fonteDaMarca(15), &Cores::texto);
    nome->definirTexto(u"Tolvendo"_s);
    traduzir();
    textos->addWidget(nome);
    textos->addWidget(m_lema);
    l->addLayout(textos, 1);
}

void _Marca::traduzir() {
    m_lema->definirTexto(T::x(u"entrar_marca"_s));
}

// ---- _CartaoDoAssistente ----

_CartaoDoAssistente::_CartaoDoAssistente(QWidget* pai)
    : _Tocavel(pai), m_orbe(new OrbeDoOrvi(38)), m_anel(new _Anel(12, 1.6, &Cores::texto, this)),
      m_titulo(new _Texto(fonteDosControles(13, 600), &Cores::texto)),
      // Three lines at most: beside the orb the hint needs a third in some languages.
      m_dica(new _Texto(fonteDosControles(10.5), &Cores::texto3, 3, 1.3)),
      m_transicao(new Transicao(this, kTransicao)) {
    traduzir();
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(10, 10, 12 + 12 + 8, 10);
    l->setSpacing(10);
    l->addWidget(m_orbe, 0, Qt::AlignVCenter);
    auto* textos = _coluna(nullptr, 2);
    textos->addWidget(m_titulo);
    textos->addWidget(m_dica);
    l->addLayout(textos, 1);
    m_anel->hide();
}

void _CartaoDoAssistente::traduzir() {
    setAccessibleName(T::x(u"lateral_assistente"_s));
    m_titulo->definirTexto(T::x(u"lateral_assistente"_s));
    m_dica->definirTexto(T::x(u"lateral_assistente_dica"_s));
}

void _CartaoDoAssistente::resizeEvent(QResizeEvent* e) {
    _Tocavel::resizeEvent(e);
    m_anel->move(width() - 12 - m_anel->width(), (height() - m_anel->height()) / 2);
}

void _CartaoDoAssistente::sobreMudou() {
    m_transicao->definirDuracao(duracaoPara(this, kTransicao));
    m_transicao->irPara(sobre() ? 1 : 0);
    update();
}

void _CartaoDoAssistente::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    const qreal t = m_transicao->valor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF caixa = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    pintarCaixa(p, caixa, 14, misturar(c.fundoElevado, c.superficie, t),
                misturar(c.linha, c.linhaForte, t));
    if (t > 0) {
        QPainterPath forma;
        forma.addRoundedRect(caixa, 14, 14);
        p.fillPath(forma, Aurora::comOpacidade(0.14 * t).para(caixa));
    }
    if (!m_ocupado) {
        const QRectF seta(width() - 12 - 12, (height() - 12) / 2.0, 12, 12);
        pintarIcone(p, Icones::seta(), seta, sobre() ? c.texto : c.texto3);
    }
    pintarFoco(p, rect(), 14);
}

void _CartaoDoAssistente::_definirOcupado(bool ocupado) {
    m_ocupado = ocupado;
    m_anel->setVisible(ocupado);
    update();
}

void _CartaoDoAssistente::tocado() {
    if (m_ocupado)
        return;
    _definirOcupado(true);
    rodarSolto(_abrir(), u"assistente"_s);
}

QCoro::Task<> _CartaoDoAssistente::_abrir() {
    auto vivo = guarda(this);
    try {
        co_await abrirAssistente();
    } catch (const std::exception& e) {
        imprimir(u"assistente: "_s + textoDoErro(e));
    }
    if (vivo)
        vivo->_definirOcupado(false);
}

// ---- _Nav ----

_Nav::_Nav(Rota rota, QIcon icone, QString rotulo, QWidget* pai)
    : _Tocavel(pai), m_rota(rota), m_icone(std::move(icone)), m_rotulo(std::move(rotulo)) {
    setFixedHeight(altura);
    setAccessibleName(m_rotulo);
}

void _Nav::definirRotulo(const QString& rotulo) {
    if (rotulo == m_rotulo)
        return;
    m_rotulo = rotulo;
    setAccessibleName(m_rotulo);
    update();
}

void _Nav::definirSelecionado(bool selecionado) {
    if (selecionado == m_selecionado)
        return;
    m_selecionado = selecionado;
    update();
}

QSize _Nav::sizeHint() const {
    return QSize(Lateral::largura, altura);
}

void _Nav::tocado() {
    Navegacao::eu().ir(m_rota);
}

void _Nav::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The view starts at the side bar's edge, where the selection bar sits; the item's box
    // starts at the padding.
    const QRectF caixa(kRecuo + 0.5, 0.5, width() - kRecuo - 1, height() - 1);
    if (m_selecionado) {
        pintarCaixa(p, caixa, 11, c.superficie, c.linha);
        QPainterPath barra;
        const QRectF faixa(0, 9, 3, height() - 9 - 11);
        barra.addRoundedRect(faixa.adjusted(-3, 0, 0, 0), 1.5, 1.5);
        p.fillPath(barra, Aurora().para(faixa));
    } else if (sobre()) {
        pintarCaixa(p, caixa, 11, c.fundoElevado);
    }
    const QColor cor = m_selecionado ? c.texto : c.texto2;
    pintarIcone(p, m_icone, QRectF(caixa.left() + 12, (height() - 18) / 2.0, 18, 18), cor);
    p.setFont(fonteDosControles(13.5, 500));
    p.setPen(cor);
    const QRectF texto(caixa.left() + 12 + 18 + 11, 0, caixa.right() - caixa.left() - 41 - 8,
                       height());
    p.drawText(texto, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(m_rotulo, Qt::ElideRight, int(texto.width())));
    pintarFoco(p, caixa, 11);
}

// ---- _SinalDoProjeto ----

_SinalDoProjeto::_SinalDoProjeto(QWidget* pai)
    : QWidget(pai), m_anel(new _Anel(9, 1.6, &Cores::tinta, this)) {
    setFixedSize(12, 12);
    m_anel->move(1, 1);
    m_anel->hide();
}

void _SinalDoProjeto::definir(Tipo tipo) {
    m_tipo = tipo;
    m_anel->setVisible(tipo == Tipo::trabalhando);
    setToolTip(tipo == Tipo::esperando     ? T::x(u"proj_esperando_permissao"_s)
               : tipo == Tipo::trabalhando ? T::x(u"proj_trabalhando"_s)
                                           : QString());
    update();
}

int _SinalDoProjeto::diametro() const {
    switch (m_tipo) {
    case Tipo::esperando:
        return 7;
    case Tipo::trabalhando:
        return 0;
    default:
        return 5;
    }
}

void _SinalDoProjeto::paintEvent(QPaintEvent*) {
    if (m_tipo == Tipo::trabalhando)
        return;
    const Cores& c = Tema::de(this);
    const QColor cor = m_tipo == Tipo::esperando   ? c.ambar
                       : m_tipo == Tipo::publicado ? c.verde
                                                   : c.texto3;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(cor);
    const qreal r = diametro() / 2.0;
    p.drawEllipse(QRectF(rect()).center(), r, r);
}

// ---- _ItemProjeto ----

_ItemProjeto::_ItemProjeto(ProjetoLocalPtr projeto, QWidget* pai)
    : _Tocavel(pai), m_projeto(std::move(projeto)), m_sinal(new _SinalDoProjeto(this)) {
    // The key the keyboard focus follows when the list is made again.
    setObjectName(u"projeto:"_s + m_projeto->id);
    setFixedHeight(altura);
    atualizar();
}

QSize _ItemProjeto::sizeHint() const {
    return QSize(Lateral::largura - 2 * kRecuo, altura);
}

void _ItemProjeto::atualizar() {
    const std::optional<QString>& aberto = Navegacao::eu().projetoAberto();
    const bool selecionado =
        Navegacao::eu().rota() == Rota::projeto && aberto && *aberto == m_projeto->id;
    const Trabalhos& t = Trabalhos::eu();
    using Tipo = _SinalDoProjeto::Tipo;
    const Tipo tipo = t.esperandoPermissao(m_projeto->id) ? Tipo::esperando
                      : t.trabalhando(m_projeto->id)      ? Tipo::trabalhando
                      : m_projeto->urlPublicada           ? Tipo::publicado
                                                          : Tipo::parado;
    m_sinal->definir(tipo);
    m_sinal->move(12, (altura - m_sinal->height()) / 2);
    if (accessibleName() != m_projeto->nome)
        setAccessibleName(m_projeto->nome);
    m_selecionado = selecionado;
    update();
}

void _ItemProjeto::tocado() {
    Navegacao::eu().abrirProjeto(m_projeto->id);
}

void _ItemProjeto::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF caixa = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selecionado)
        pintarCaixa(p, caixa, 9, c.superficie, c.linha);
    else if (sobre())
        pintarCaixa(p, caixa, 9, c.fundoElevado);
    p.setFont(fonteDosControles(13, m_selecionado ? 500 : 400));
    p.setPen(m_selecionado ? c.texto : c.texto2);
    const QRectF texto(12 + 12 + 10, 0, width() - 34 - 10, height());
    p.drawText(texto, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(nomeParaMostrar(m_projeto->nome), Qt::ElideRight,
                                          int(texto.width())));
    pintarFoco(p, caixa, 9);
}

// ---- _ListaProjetos ----

_ListaProjetos::_ListaProjetos(QWidget* pai)
    : QWidget(pai), m_coluna(_coluna(this, 2)),
      m_cabecalho(new _Texto(fonteDosControles(11.5, 500), &Cores::texto3)) {
    m_cabecalho->definirTexto(T::x(u"nav_projetos"_s));
    m_cabecalho->setContentsMargins(0, 0, 0, 0);
    m_coluna->addSpacing(kAcimaDoCabecalho);
    auto* cabecalho = new QHBoxLayout;
    cabecalho->setContentsMargins(12, 0, 0, kSobOCabecalho);
    cabecalho->addWidget(m_cabecalho);
    m_coluna->addLayout(cabecalho);
    atualizar();
}

const QString& _ListaProjetos::cabecalho() const {
    return m_cabecalho->texto();
}

void _ListaProjetos::traduzir() {
    m_cabecalho->definirTexto(T::x(u"nav_projetos"_s));
}

int _ListaProjetos::alturaDosPrimeiros(int n) const {
    if (m_itens.isEmpty())
        return 0;
    n = std::min(n, int(m_itens.size()));
    return kAcimaDoCabecalho + m_cabecalho->sizeHint().height() + kSobOCabecalho +
           n * (_ItemProjeto::altura + m_coluna->spacing());
}

bool _ListaProjetos::comCabecalho() const {
    return !isHidden() && !m_cabecalho->isHidden();
}

void _ListaProjetos::atualizar() {
    const QList<ProjetoLocalPtr> projetos = Projetos::eu().lista().mid(0, maximo);
    bool iguais = projetos.size() == m_itens.size();
    for (qsizetype i = 0; iguais && i < projetos.size(); ++i)
        iguais = m_itens[i]->projeto() == projetos[i];
    if (!iguais) {
        // The side bar guards the focus across this (see Lateral::atualizar).
        for (_ItemProjeto* item : std::as_const(m_itens))
            delete item;
        m_itens.clear();
        for (const ProjetoLocalPtr& projeto : projetos) {
            auto* item = new _ItemProjeto(projeto);
            m_coluna->addWidget(item);
            m_itens << item;
        }
    } else {
        for (_ItemProjeto* item : std::as_const(m_itens))
            item->atualizar();
    }
    setVisible(!projetos.isEmpty());
}

// ---- _NavegadorNaLateral ----

_NavegadorNaLateral::_NavegadorNaLateral(QWidget* pai)
    : _Tocavel(pai), m_texto(new _Texto(fonteDosControles(11), &Cores::texto2, 2, 1.35, this)),
      m_anel(new _Anel(11, 1.5, &Cores::texto2, this)) {
    m_relogio.setInterval(periodoPadrao);
    connect(&m_relogio, &QTimer::timeout, this, &_NavegadorNaLateral::_perguntar);
    m_anel->hide();
    _aplicar();
}

void _NavegadorNaLateral::definirPeriodo(std::chrono::milliseconds periodo) {
    m_relogio.setInterval(periodo);
}

std::chrono::milliseconds _NavegadorNaLateral::periodo() const {
    return m_relogio.intervalAsDuration();
}

QString _NavegadorNaLateral::texto() const {
    return m_texto->texto();
}

void _NavegadorNaLateral::_aplicar() {
    const bool ligado =
        m_estado && (*m_estado == EstadoChrome::ligado || *m_estado == EstadoChrome::pausado);
    m_texto->definirTexto(
        T::x(ligado ? u"lateral_navegador_ligado"_s : u"lateral_navegador_texto"_s));
    setAccessibleName(m_texto->texto());
    m_anel->setVisible(m_ocupado);
    updateGeometry();
    update();
}

namespace {
constexpr int kEsquerdaDoTexto = 12 + 7 + 10;
constexpr int kDireitaDoTexto = 12 + 14 + 8;
} // namespace

int _NavegadorNaLateral::heightForWidth(int largura) const {
    return std::max(40,
                    m_texto->heightForWidth(largura - kEsquerdaDoTexto - kDireitaDoTexto) + 2 * 10);
}

QSize _NavegadorNaLateral::sizeHint() const {
    const int largura = Lateral::largura - 2 * kRecuo;
    return QSize(largura, heightForWidth(largura));
}

void _NavegadorNaLateral::resizeEvent(QResizeEvent* e) {
    _Tocavel::resizeEvent(e);
    const int largura = width() - kEsquerdaDoTexto - kDireitaDoTexto;
    const int altura = m_texto->heightForWidth(largura);
    m_texto->setGeometry(kEsquerdaDoTexto, (height() - altura) / 2, largura, altura);
    m_anel->move(width() - 12 - m_anel->width(), (height() - m_anel->height()) / 2);
}

void _NavegadorNaLateral::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF caixa = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    pintarCaixa(p, caixa, 12, sobre() ? c.fundoElevado : Qt::transparent, c.linha);
    const QColor ponto = !m_estado                            ? c.texto3
                         : *m_estado == EstadoChrome::ligado  ? c.verde
                         : *m_estado == EstadoChrome::pausado ? c.ambar
                                                              : c.texto3;
    p.setPen(Qt::NoPen);
    p.setBrush(ponto);
    p.drawEllipse(QPointF(12 + 3.5, height() / 2.0), 3.5, 3.5);
    const bool semExtensao = !m_estado || *m_estado == EstadoChrome::semExtensao;
    if (semExtensao && !m_ocupado)
        pintarIcone(p, Icones::baixar(), QRectF(width() - 12 - 14, (height() - 14) / 2.0, 14, 14),
                    sobre() ? c.texto : c.texto2);
    pintarFoco(p, rect(), 12);
}

void _NavegadorNaLateral::showEvent(QShowEvent* e) {
    _Tocavel::showEvent(e);
    if (!m_jaMostrado) {
        m_jaMostrado = true;
        _perguntar();
    }
    m_relogio.start();
}

void _NavegadorNaLateral::hideEvent(QHideEvent* e) {
    _Tocavel::hideEvent(e);
    m_relogio.stop();
}

void _NavegadorNaLateral::_perguntar() {
    rodarSolto(_consultar(), u"navegador"_s);
}

QCoro::Task<> _NavegadorNaLateral::_consultar() {
    auto vivo = guarda(this);
    const EstadoChrome estado = co_await Navegador::estado();
    if (!vivo)
        co_return;
    ++m_respostas;
    if (m_estado == estado)
        co_return;
    m_estado = estado;
    _aplicar();
}

void _NavegadorNaLateral::tocado() {
    if (m_estado && *m_estado != EstadoChrome::semExtensao) {
        Navegacao::eu().ir(Rota::maquina);
        return;
    }
    if (m_ocupado)
        return;
    m_ocupado = true;
    _aplicar();
    rodarSolto(_instalar(), u"extensão"_s);
}

QCoro::Task<> _NavegadorNaLateral::_instalar() {
    auto vivo = guarda(this);
    try {
        // A copy: the replacement may be swapped while it runs.
        if (auto instalar = costuras().instalarPonte)
            co_await instalar();
        else
            co_await Navegador::instalarPonte();
        co_await Navegador::gravarExtensao();
        co_await Navegador::abrirInstalacao();
        Navegacao::eu().ir(Rota::maquina);
    } catch (const std::exception& e) {
        imprimir(u"extensão: "_s + textoDoErro(e));
    }
    if (!vivo)
        co_return;
    m_ocupado = false;
    _aplicar();
    _perguntar();
}

// ---- _Eu ----

_Eu::_Eu(QWidget* pai)
    : _Tocavel(pai), m_nome(new _Texto(fonteDosControles(12.5, 600), &Cores::texto)),
      m_maquina(new _Texto(fonteDosControles(10.5, 400, true), &Cores::texto3)) {
    setFixedHeight(altura);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(8 + 30 + 10, 0, 8 + 16 + 8, 0);
    auto* textos = _coluna(nullptr, 1);
    textos->addStretch();
    textos->addWidget(m_nome);
    textos->addWidget(m_maquina);
    textos->addStretch();
    l->addLayout(textos, 1);
    m_maquina->definirTexto(Ambiente::nomeDaMaquina());
    atualizar();
}

QSize _Eu::sizeHint() const {
    // The row's fixed height, not its texts': the side bar measures its parts by their hints.
    return QSize(_Tocavel::sizeHint().width(), altura);
}

QString _Eu::nome() const {
    return m_nome->texto();
}

void _Eu::atualizar() {
    const std::optional<Conta>& conta = SessaoApp::eu().conta();
    const QString inicial = conta ? conta->inicial() : u"?"_s;
    const QString nome = !conta ? QString() : !conta->nome.isEmpty() ? conta->nome : conta->email;
    if (inicial != m_inicial) {
        m_inicial = inicial;
        update();
    }
    m_nome->definirTexto(nome);
    setAccessibleName(nome.isEmpty() ? T::x(u"nav_conta"_s) : nome);
}

void _Eu::tocado() {
    Navegacao::eu().ir(Rota::conta);
}

void _Eu::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (sobre())
        pintarCaixa(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, c.fundoElevado);
    const QRectF circulo(8, (height() - 30) / 2.0, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(Aurora().para(circulo));
    p.drawEllipse(circulo);
    p.setFont(fonteDosControles(12.5, 700));
    p.setPen(Qt::white);
    p.drawText(circulo, Qt::AlignCenter, m_inicial);
    pintarIcone(p, Icones::tresPontos(), QRectF(width() - 8 - 16, (height() - 16) / 2.0, 16, 16),
                c.texto3);
    pintarFoco(p, rect(), 12);
}

// ---- Lateral ----

Lateral::Lateral(QWidget* pai)
    : QWidget(pai), m_aviso(this), m_assistente(new _CartaoDoAssistente),
      m_lista(new _ListaProjetos), m_navegador(new _NavegadorNaLateral), m_uso(new QuadroDeUso),
      m_eu(new _Eu), m_marca(new _Marca), m_idioma(T::idioma) {
    setFixedWidth(largura);
    m_novo = new Botao({.texto = T::x(u"novo_projeto"_s),
                        .aoTocar = [] { Navegacao::eu().ir(Rota::inicio); },
                        .tipo = TipoBotao::aurora,
                        .icone = Icones::mais(),
                        .largo = true});
    m_novo->setObjectName(u"_BotaoNovo"_s);
    m_abrirPasta = new Botao(
        {.texto = T::x(u"abrir_pasta"_s),
         .aoTocar = [this] { rodarSolto(abrirPastaDoComputador(this), u"abrir pasta"_s); },
         .tipo = TipoBotao::contorno,
         .icone = Icones::pastaAberta(),
         .largo = true});
    m_abrirPasta->setObjectName(u"_BotaoAbrirPasta"_s);

    auto* l = _coluna(this);
    // Tight around the fixed parts, so a laptop's short window still shows the first projects.
    l->setContentsMargins(0, 12, 0, 10);
    auto* topo = new QVBoxLayout;
    m_topo = topo;
    topo->setContentsMargins(kRecuo, 0, kRecuo, 0);
    topo->setSpacing(0);
    topo->addWidget(m_marca);
    topo->addSpacing(12);
    topo->addWidget(m_assistente);
    topo->addSpacing(10);
    topo->addWidget(m_novo);
    topo->addSpacing(8);
    topo->addWidget(m_abrirPasta);
    topo->addSpacing(8);
    l->addLayout(topo);

    // The navigation stays in sight; its items start at the side bar's edge, where the selected
    // one's bar is drawn.
    auto* navegacao = _coluna(nullptr, kEntreNavs);
    m_navegacao = navegacao;
    navegacao->setContentsMargins(0, 0, kRecuo, 0);
    const struct {
        Rota rota;
        QIcon icone;
    } itens[] = {
        {Rota::inicio, Icones::casa()}, {Rota::projetos, Icones::pastas()},
        {Rota::uso, Icones::medidor()}, {Rota::maquina, Icones::chip()},
        {Rota::lojas, Icones::loja()},
    };
    for (const auto& item : itens) {
        auto* nav = new _Nav(item.rota, item.icone, T::x(_chaveDoNav(item.rota)));
        m_navs << nav;
        navegacao->addWidget(nav);
    }
    l->addLayout(navegacao);

    // The projects take the room left and scroll in it.
    m_rolagem = new _RolagemDosProjetos;
    m_rolagem->setObjectName(u"projetos"_s);
    m_rolagem->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own (it would show nothing): Tab scrolls to the control it reaches.
    m_rolagem->setFocusPolicy(Qt::NoFocus);
    m_rolagem->setWidgetResizable(true);
    m_rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A thin bar in the palette's own colours (the holder sets the palette beneath it).
    m_rolagem->verticalScrollBar()->setStyleSheet(
        u"QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: palette(mid); border-radius: 3px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"_s);
    m_rolagem->viewport()->setAutoFillBackground(false);
    auto* conteudo = new QWidget;
    conteudo->setAutoFillBackground(false);
    auto* lista = _coluna(conteudo, 2);
    m_listaRolavel = lista;
    lista->setContentsMargins(kRecuo, 0, kRecuo, 8);
    lista->addWidget(m_lista);
    lista->addStretch(1);
    m_rolagem->setWidget(conteudo);
    // setWidget gives the content a background of its own; the side bar's shows through.
    conteudo->setAutoFillBackground(false);
    l->addWidget(m_rolagem, 1);

    // The browser and usage cards: fixed above the account row, or at the end of the project
    // list when the window is too short to show the first projects beside them.
    m_cartoes = new QWidget;
    m_cartoes->setObjectName(u"cartoes"_s);
    auto* cartoes = _coluna(m_cartoes, 10);
    cartoes->addWidget(m_navegador);
    cartoes->addWidget(m_uso);
    auto* base = new QVBoxLayout;
    m_base = base;
    base->setContentsMargins(kRecuo, 8, kRecuo, 0);
    base->setSpacing(10);
    base->addWidget(m_cartoes);
    base->addWidget(m_eu);
    l->addLayout(base);
    // The list's content lays the cards out while they are at its end.
    conteudo->installEventFilter(this);

    // Scrolled to reach a card or a late project, the list goes back to its top once the focus
    // leaves it: the first projects are what the next screen shows under the navigation.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* antes, QWidget* agora) {
        QWidget* dentro = m_rolagem->widget();
        // Not when the window only loses its turn: the focus comes back to where it was.
        if (antes && agora && dentro->isAncestorOf(antes) && !dentro->isAncestorOf(agora))
            m_rolagem->verticalScrollBar()->setValue(0);
    });

    connect(&SessaoApp::eu(), &SessaoApp::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&Navegacao::eu(), &Navegacao::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&Projetos::eu(), &Projetos::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&Trabalhos::eu(), &Trabalhos::mudou, &m_aviso, &AvisoPorQuadro::marcar);
    connect(&m_aviso, &AvisoPorQuadro::avisou, this, &Lateral::atualizar);
    atualizar();
}

void Lateral::atualizar() {
    // The session sets the language and notifies: the fixed words follow it at once.
    if (m_idioma != T::idioma) {
        m_idioma = T::idioma;
        _traduzir();
    }
    const Rota rota = Navegacao::eu().rota();
    for (_Nav* nav : std::as_const(m_navs))
        nav->definirSelecionado(nav->rota() == rota);
    // Over the whole side bar: the cards move between layouts, and a project that goes leaves
    // the focus to the one now in its place; the list hides with its last project, and the
    // focus then goes to the projects entry above it.
    QWidget* reserva = nullptr;
    if (Projetos::eu().lista().isEmpty())
        for (_Nav* nav : std::as_const(m_navs))
            if (nav->rota() == Rota::projetos)
                reserva = nav;
    ManterFoco foco(this, reserva);
    m_lista->atualizar();
    m_uso->atualizar();
    m_eu->atualizar();
    _arrumarCartoes();
}

void Lateral::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    _arrumarCartoes();
}

namespace {
// The height a layout or a view takes at a width.
template <class T> int _alturaEm(const T* item, int largura) {
    return item->hasHeightForWidth() ? item->heightForWidth(largura) : item->sizeHint().height();
}
} // namespace

int Lateral::_alturaDosCartoes() const {
    // Measured at the fixed place's width whichever place they are in, so the choice does not
    // depend on itself.
    const int dentro = largura - 2 * kRecuo;
    return _alturaEm(m_navegador, dentro) + m_cartoes->layout()->spacing() +
           _alturaEm(m_uso, dentro) + m_base->spacing();
}

QSize Lateral::minimumSizeHint() const {
    QSize minimo = QWidget::minimumSizeHint();
    if (m_cartoes && !m_cartoesNaLista)
        minimo.rheight() -= m_cartoes->minimumSizeHint().height() + m_base->spacing();
    return minimo;
}

bool Lateral::event(QEvent* e) {
    const bool tratado = QWidget::event(e);
    // A card's height settles a layout pass after its content changed (the usage came in, a
    // text wraps otherwise in another language): its place is chosen again once it has.
    if (e->type() == QEvent::LayoutRequest)
        _arrumarCartoes();
    return tratado;
}

bool Lateral::eventFilter(QObject* objeto, QEvent* e) {
    if (e->type() == QEvent::LayoutRequest && objeto == m_rolagem->widget())
        _arrumarCartoes();
    return QWidget::eventFilter(objeto, e);
}

void Lateral::_arrumarCartoes() {
    const QMargins margens = layout()->contentsMargins();
    const int fixo = margens.top() + margens.bottom() + _alturaEm(m_topo, largura) +
                     _alturaEm(m_navegacao, largura) + m_base->contentsMargins().top() +
                     m_eu->sizeHint().height();
    // The projects' view keeps its first rows in sight, and never takes less than its own
    // least height: with no project yet it still stands between the navigation and the cards.
    const int lista = std::max(m_lista->alturaDosPrimeiros(projetosSempreVistos),
                               m_rolagem->minimumSizeHint().height());
    const bool naLista = height() < fixo + lista + _alturaDosCartoes();
    if (naLista == m_cartoesNaLista)
        return;
    m_cartoesNaLista = naLista;
    if (naLista) {
        m_base->removeWidget(m_cartoes);
        m_cartoes->setContentsMargins(0, 12, 0, 0);
        m_listaRolavel->insertWidget(1, m_cartoes);
    } else {
        m_listaRolavel->removeWidget(m_cartoes);
        m_cartoes->setContentsMargins(0, 0, 0, 0);
        m_base->insertWidget(0, m_cartoes);
    }
    m_cartoes->show();
    // Tab still reads the side bar top to bottom: the cards come before the account row.
    setTabOrder(m_uso, m_eu);
}

void Lateral::_traduzir() {
    m_marca->traduzir();
    m_assistente->traduzir();
    // A button's data is fixed; its label is the button's text.
    m_novo->setText(T::x(u"novo_projeto"_s));
    m_abrirPasta->setText(T::x(u"abrir_pasta"_s));
    for (_Nav* nav : std::as_const(m_navs))
        nav->definirRotulo(T::x(_chaveDoNav(nav->rota())));
    m_lista->traduzir();
    m_navegador->traduzir();
}

void Lateral::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.fillRect(rect(), c.escuro ? c.fundo : c.superficie);
    // The band fades out downward, so its lower edge never shows as a line.
    const QRectF faixa(-40, -120, width() + 80, 240);
    QImage banda(QSize(width(), 120) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    banda.setDevicePixelRatio(devicePixelRatioF());
    banda.fill(Qt::transparent);
    {
        QPainter b(&banda);
        b.fillRect(QRectF(0, 0, width(), 120), Aurora::comOpacidade(0.1).para(faixa));
        b.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fim(0, 0, 0, 120);
        fim.setColorAt(0, Qt::black);
        fim.setColorAt(0.5, Qt::black);
        fim.setColorAt(1, Qt::transparent);
        b.fillRect(QRectF(0, 0, width(), 120), fim);
    }
    p.drawImage(QPointF(0, 0), banda);
}
