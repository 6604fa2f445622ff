#include "ui/controles/seletor_menu.h"

#include "ui/controles/controle.h"
#include "ui/controles/icones.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/tema.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kLarguraMinima = 280;
constexpr int kLarguraMaximaDoMenu = 340;
constexpr int kAlturaDaEntrada = 54;
constexpr int kAlturaDaNota = 30;
constexpr int kAcimaDoBotao = 8;
constexpr int kFolgaDoPainel = 6; // panel padding

// The button of the menu: icon, current title, chevron; raised with a border on hover.
class _BotaoMenu : public QAbstractButton {
public:
    _BotaoMenu(QIcon icone, QString titulo, bool compacto)
        : m_icone(std::move(icone)), m_compacto(compacto) {
        setText(titulo);
        setFont(fonteDosControles(12.5, 500));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    bool sobre() const { return m_sobre; }

    QSize sizeHint() const override {
        const qreal texto = QFontMetricsF(font()).horizontalAdvance(text());
        return QSize(int(std::ceil(10 + 16 + 7 + texto + 6 + 14 + 10)), m_compacto ? 30 : 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_sobre)
            pintarCaixa(p, rect(), 10, c.fundoElevado, c.linha);
        const qreal meio = height() / 2.0;
        pintarIcone(p, m_icone, QRectF(10, meio - 8, 16, 16), c.texto2);
        const qreal x = 10 + 16 + 7;
        const QRectF caixaDoChevron(width() - 10 - 14, meio - 7, 14, 14);
        p.setPen(c.texto);
        p.setFont(font());
        const QRectF caixaDoTexto(x, 0, caixaDoChevron.left() - 6 - x, height());
        p.drawText(caixaDoTexto, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, caixaDoTexto.width()));
        pintarIcone(p, Icones::chevronAbaixo(), caixaDoChevron, c.texto2);
    }
    void enterEvent(QEnterEvent* e) override {
        m_sobre = true;
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        m_sobre = false;
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    QIcon m_icone;
    bool m_compacto;
    bool m_sobre = false;
};

// One entry of the open menu; checked for the current value.
class _Entrada : public QAbstractButton {
public:
    explicit _Entrada(const ItemMenu& item, bool marcada) : m_item(item) {
        setText(item.rotulo);
        setCheckable(true);
        setChecked(marcada);
        setFixedHeight(kAlturaDaEntrada);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        const Tipografia& tipos = Tipografia::de(c);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse())
            pintarCaixa(p, rect(), 10, c.fundoElevado);
        const QRectF caixaDoIcone(12, 12, 16, 16);
        if (isChecked())
            pintarIcone(p, Icones::marcado(), caixaDoIcone, c.azul);
        else
            pintarIcone(p, m_item.icone.isNull() ? Icones::circulo() : m_item.icone, caixaDoIcone,
                        c.texto2);
        const qreal x = 12 + 16 + 12;
        const qreal largura = width() - x - 12;
        const EstiloDeTexto& titulo = tipos[PapelDeTexto::tituloPequeno];
        p.setFont(titulo.fonte());
        p.setPen(titulo.cor);
        p.drawText(QRectF(x, 8, largura, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(p.font()).elidedText(m_item.rotulo, Qt::ElideRight, largura));
        p.setFont(fonteDosControles(11.5));
        p.setPen(c.texto2);
        p.drawText(QRectF(x, 28, largura, 18),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(p.font()).elidedText(m_item.descricao, Qt::ElideRight, largura));
    }

private:
    ItemMenu m_item;
};

// The note at the end of the menu: a divider and a disabled line.
class _Nota : public QWidget {
public:
    explicit _Nota(QString texto) : m_texto(std::move(texto)) {
        setFixedHeight(kAlturaDaNota + 7);
        setEnabled(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.fillRect(QRectF(4, 3, width() - 8, 1), c.linha);
        p.setFont(fonteDosControles(11));
        p.setPen(c.texto3);
        p.drawText(QRectF(12, 7, width() - 24, kAlturaDaNota),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(p.font()).elidedText(m_texto, Qt::ElideRight, width() - 24));
    }

private:
    QString m_texto;
};

// The open menu: a rounded panel in a popup window.
class _Menu : public QWidget {
public:
    explicit _Menu(QWidget* pai) : QWidget(pai, Qt::Popup | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        pintarCaixa(p, rect(), 14, c.superficie, c.linha);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(e);
    }
};
} // namespace

SeletorMenu::SeletorMenu(Dados dados, QWidget* pai) : QWidget(pai), m_dados(std::move(dados)) {
    Q_ASSERT(!m_dados.itens.isEmpty());
    if (m_dados.itens.isEmpty())
        m_dados.itens.append(ItemMenu{});
    const ItemMenu& item = atual();
    const QIcon icone = !m_dados.icone.isNull() ? m_dados.icone
                        : !item.icone.isNull()  ? item.icone
                                                : Icones::controles();
    auto* botao = new _BotaoMenu(icone, item.rotulo, m_dados.compacto);
    m_botao = botao;
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(botao);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(botao, &QAbstractButton::clicked, this, [this] { abrir(); });
}

int SeletorMenu::indiceAtual() const {
    for (int i = 0; i < m_dados.itens.size(); ++i)
        if (m_dados.itens[i].valor == m_dados.valor)
            return i;
    return 0;
}

const ItemMenu& SeletorMenu::atual() const {
    return m_dados.itens[indiceAtual()];
}

bool SeletorMenu::temMarca(int indice) const {
    return indice >= 0 && indice < m_dados.itens.size() &&
           m_dados.itens[indice].valor == m_dados.valor;
}

QWidget* SeletorMenu::abrir() {
    if (m_menu)
        return m_menu;
    auto* menu = new _Menu(this);
    auto* coluna = new QVBoxLayout(menu);
    coluna->setContentsMargins(kFolgaDoPainel, kFolgaDoPainel, kFolgaDoPainel, kFolgaDoPainel);
    coluna->setSpacing(0);
    for (int i = 0; i < m_dados.itens.size(); ++i) {
        auto* entrada = new _Entrada(m_dados.itens[i], temMarca(i));
        coluna->addWidget(entrada);
        connect(entrada, &QAbstractButton::clicked, this,
                [this, valor = m_dados.itens[i].valor] { escolher(valor); });
    }
    if (!m_dados.nota.isEmpty())
        coluna->addWidget(new _Nota(m_dados.nota));
    const int largura = std::clamp(menu->sizeHint().width(), kLarguraMinima, kLarguraMaximaDoMenu);
    menu->resize(largura, menu->sizeHint().height());

    // Left edge at the button's, top a little above the button's top edge, kept on screen.
    const QPoint canto = m_botao->mapToGlobal(QPoint(0, -kAcimaDoBotao));
    QRect onde(canto, menu->size());
    if (const QScreen* tela = m_botao->screen()) {
        const QRect livre = tela->availableGeometry();
        onde.moveRight(std::min(onde.right(), livre.right()));
        onde.moveBottom(std::min(onde.bottom(), livre.bottom()));
        onde.moveLeft(std::max(onde.left(), livre.left()));
        onde.moveTop(std::max(onde.top(), livre.top()));
    }
    menu->move(onde.topLeft());
    m_menu = menu;
    menu->show();
    return menu;
}

void SeletorMenu::escolher(const QString& valor) {
    if (m_menu)
        m_menu->close();
    // After the entry's click has unwound: the action may rebuild the screen and delete this.
    QMetaObject::invokeMethod(
        this,
        [this, valor] {
            if (m_dados.aoMudar) {
                auto acao = m_dados.aoMudar;
                acao(valor);
            }
        },
        Qt::QueuedConnection);
}
