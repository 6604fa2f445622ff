/*
 * Shows the current choice on a button and, on a click, opens a popup panel with one checkable
 * entry per item and an optional note at the end. The click reaches abrir(), which builds the
 * panel anew from m_dados, fits it to the screen and keeps it in m_menu. An entry's click goes to
 * escolher(), which closes the panel and queues the aoMudar callback. Nothing here changes
 * m_dados.valor, so label and check mark stay with the value given at construction. Heights depend
 * on wrapped text, so the width is settled before the height is asked for.
 */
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
        // Set on the widget itself because sizeHint() and paintEvent() both measure the label with
        // font().
        setFont(fonteDosControles(12.5, 500));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    bool sobre() const { return m_sobre; }

    QSize sizeHint() const override {
        const qreal texto = QFontMetricsF(font()).horizontalAdvance(text());
        // Margin 10, icon 16, gap 7, text, gap 6, chevron 14, margin 10: a label 80.2 wide gives
        // ceil(143.2) = 144. paintEvent() repeats these numbers, so change them together.
        return QSize(int(std::ceil(10 + 16 + 7 + texto + 6 + 14 + 10)), m_compacto ? 30 : 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_sobre)
            pintarCaixa(p, rect(), 10, c.fundoElevado, c.linha);
        if (m_anel)
            pintarAnelDeFoco(p, rect(), 10, c);
        const qreal meio = height() / 2.0;
        pintarIcone(p, m_icone, QRectF(10, meio - 8, 16, 16), c.texto2);
        const qreal x = 10 + 16 + 7;
        const QRectF caixaDoChevron(width() - 10 - 14, meio - 7, 14, 14);
        p.setPen(c.texto);
        p.setFont(font());
        // The room between icon and chevron: at a width of 144 the chevron starts at 120, which
        // leaves 120 - 6 - 33 = 81 for the text. The label is elided only when the button is
        // narrower than its hint.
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
    void focusInEvent(QFocusEvent* e) override {
        // Decided once from the reason the focus came, then held until the focus leaves.
        m_anel = anelPeloMotivo(e->reason());
        update();
        QAbstractButton::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        m_anel = false;
        update();
        QAbstractButton::focusOutEvent(e);
    }
    // Enter opens the menu as Space does.
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }

private:
    QIcon m_icone;
    bool m_compacto;
    bool m_sobre = false;
    bool m_anel = false;
};

// The height of `texto` wrapped at `largura` in `fonte`.
qreal _alturaQuebrada(const QFont& fonte, const QString& texto, qreal largura) {
    // The width is kept at 1 or more for widgets narrower than their margins; the 1e6 height is
    // there so that it never limits the wrapped text.
    return QFontMetricsF(fonte)
        .boundingRect(QRectF(0, 0, std::max<qreal>(1, largura), 1e6),
                      Qt::AlignLeft | Qt::TextWordWrap, texto)
        .height();
}

// Margin 12, icon 16, gap 12: the text starts at x = 40, both when measuring and when painting.
constexpr qreal kEsquerdaDaEntrada = 12 + 16 + 12;
// Where the title's box ends: it starts at 8 and is 20 high.
constexpr qreal kTopoDaDescricao = 28;

// One entry of the open menu; checked for the current value. Its description wraps rather than
// being cut (a level's cost warning is in it): the entry grows past its 54 px when it must.
class _Entrada : public QAbstractButton {
public:
    explicit _Entrada(const ItemMenu& item, bool marcada) : m_item(item) {
        setText(item.rotulo);
        setCheckable(true);
        setChecked(marcada);
        // Not fixed: a fixed height is capped at the hint's, taken at one line's width.
        QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
        politica.setHeightForWidth(true);
        setSizePolicy(politica);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the entry as the pointer enters and leaves, which the underMouse() test
        // in paintEvent() relies on.
        setAttribute(Qt::WA_Hover);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override {
        // The same text width as in paintEvent(); if the two differed, the description could wrap
        // into more lines than the height allows for. A description 15 high gives 28 + 15 + 8 =
        // 51, raised to 54; one 45 high gives 81.
        const qreal texto = largura - kEsquerdaDaEntrada - 12;
        const qreal descricao = _alturaQuebrada(fonteDosControles(11.5), m_item.descricao, texto);
        return std::max(kAlturaDaEntrada, int(std::ceil(kTopoDaDescricao + descricao + 8)));
    }
    // As wide as its title and description on one line each, within the menu's bounds.
    QSize sizeHint() const override {
        // The cast is needed because Tema::de() takes a non-const widget: asking for the colours
        // also enrols the widget for theme changes.
        const Tipografia& tipos = Tipografia::de(Tema::de(const_cast<_Entrada*>(this)));
        const qreal titulo = QFontMetricsF(tipos[PapelDeTexto::tituloPequeno].fonte())
                                 .horizontalAdvance(m_item.rotulo);
        const qreal descricao =
            QFontMetricsF(fonteDosControles(11.5)).horizontalAdvance(m_item.descricao);
        const int largura = int(std::ceil(kEsquerdaDaEntrada + std::max(titulo, descricao) + 12));
        return {largura, heightForWidth(largura)};
    }
    // The zero width lets the layout make an entry narrower than its one-line hint; without it a
    // long description would push the panel past its maximum width.
    QSize minimumSizeHint() const override { return {0, kAlturaDaEntrada}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        const Tipografia& tipos = Tipografia::de(c);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus())
            pintarCaixa(p, rect(), 10, c.fundoElevado);
        if (hasFocus())
            pintarAnelDeFoco(p, rect(), 10, c);
        const QRectF caixaDoIcone(12, 12, 16, 16);
        // The check mark takes the place of the item's own icon; an unchecked item without an icon
        // gets a circle.
        if (isChecked())
            pintarIcone(p, Icones::marcado(), caixaDoIcone, c.azul);
        else
            pintarIcone(p, m_item.icone.isNull() ? Icones::circulo() : m_item.icone, caixaDoIcone,
                        c.texto2);
        const qreal x = kEsquerdaDaEntrada;
        const qreal largura = width() - x - 12;
        const EstiloDeTexto& titulo = tipos[PapelDeTexto::tituloPequeno];
        p.setFont(titulo.fonte());
        p.setPen(titulo.cor);
        p.drawText(QRectF(x, 8, largura, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(p.font()).elidedText(m_item.rotulo, Qt::ElideRight, largura));
        p.setFont(fonteDosControles(11.5));
        p.setPen(c.texto2);
        // One line is centred in its 18 px, as before; more lines follow it down.
        const qreal descricao = _alturaQuebrada(p.font(), m_item.descricao, largura);
        // A description 14 high is moved down by (18 - 14) / 2 = 2 and starts at 30; one 42 high
        // would give a negative shift, so it starts at 28.
        p.drawText(QRectF(x, kTopoDaDescricao + std::max<qreal>(0, (18 - descricao) / 2), largura,
                          height() - kTopoDaDescricao),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_item.descricao);
    }

    // Enter chooses as Space does; the arrows move between the entries.
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The return stands outside this test, so repeats of a held Enter are swallowed
            // without choosing anything.
            if (!e->isAutoRepeat())
                click();
            return;
        case Qt::Key_Down:
            // Follows the tab order, which is the order abrir() adds the entries in, and wraps at
            // the ends. Handled here because QAbstractButton has its own arrow-key navigation.
            focusNextPrevChild(true);
            return;
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return;
        default:
            QAbstractButton::keyPressEvent(e);
        }
    }

private:
    ItemMenu m_item;
};

// The note at the end of the menu: a divider and a disabled entry, its text wrapped (the
// effort's note about cost is long) in at least 30 px.
class _Nota : public QWidget {
public:
    explicit _Nota(QString texto) : m_texto(std::move(texto)) {
        // Not fixed: a fixed height is capped at the hint's, taken at one line's width.
        QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
        politica.setHeightForWidth(true);
        setSizePolicy(politica);
        setEnabled(false);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int largura) const override {
        const qreal texto = _alturaQuebrada(fonteDosControles(11), m_texto, largura - 24);
        // The 7 is the divider's strip above the text, as in paintEvent(). Text 13 high gives 7 +
        // 30 = 37; text 39 high gives 7 + 53 = 60.
        return 7 + std::max(kAlturaDaNota, int(std::ceil(texto + 14)));
    }
    // The hinted width is a constant, so a long note wraps instead of widening the panel.
    QSize sizeHint() const override { return {kLarguraMinima, heightForWidth(kLarguraMinima)}; }
    QSize minimumSizeHint() const override { return {0, kAlturaDaNota + 7}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Cores& c = Tema::de(this);
        QPainter p(this);
        p.fillRect(QRectF(4, 3, width() - 8, 1), c.linha);
        p.setFont(fonteDosControles(11));
        p.setPen(c.texto3);
        p.drawText(QRectF(12, 7, width() - 24, height() - 7),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_texto);
    }

private:
    QString m_texto;
};

// The open menu: a rounded panel in a popup window.
class _Menu : public QWidget {
public:
    // The parent owns the popup and also links it to the theme: Tema::de() climbs through
    // parentWidget() to find the colours.
    explicit _Menu(QWidget* pai) : QWidget(pai, Qt::Popup | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        // Once the closed popup is deleted, the QPointer m_menu reads null and the next abrir()
        // builds a new one.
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
    // Where the assert is compiled out, a blank item keeps atual() valid, since it returns a
    // reference into the list. This must come before that reference is taken, because appending
    // may move the items.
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
    // With no match the button shows the first item, yet temMarca() marks none. With values a, b,
    // b and `valor` b, this gives 1 while temMarca() is true for both 1 and 2.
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
    // A menu that is still there is handed back, so there is at most one at a time.
    if (m_menu)
        return m_menu;
    auto* menu = new _Menu(this);
    auto* coluna = new QVBoxLayout(menu);
    coluna->setContentsMargins(kFolgaDoPainel, kFolgaDoPainel, kFolgaDoPainel, kFolgaDoPainel);
    coluna->setSpacing(0);
    for (int i = 0; i < m_dados.itens.size(); ++i) {
        auto* entrada = new _Entrada(m_dados.itens[i], temMarca(i));
        coluna->addWidget(entrada);
        // The value is captured by copy, so the connection does not depend on the list.
        connect(entrada, &QAbstractButton::clicked, this,
                [this, valor = m_dados.itens[i].valor] { escolher(valor); });
    }
    if (!m_dados.nota.isEmpty())
        coluna->addWidget(new _Nota(m_dados.nota));
    // The hint includes the panel padding: 412 becomes 340, which leaves 328 for each entry, and
    // 200 becomes 280.
    const int largura = std::clamp(menu->sizeHint().width(), kLarguraMinima, kLarguraMaximaDoMenu);
    // Asked again at the final width, since descriptions that fitted on one line at the hinted
    // width may now wrap.
    menu->resize(largura, menu->heightForWidth(largura));

    // Left edge at the button's, top a little above the button's top edge, kept on screen.
    const QPoint canto = m_botao->mapToGlobal(QPoint(0, -kAcimaDoBotao));
    QRect onde(canto, menu->size());
    if (const QScreen* tela = m_botao->screen()) {
        const QRect livre = tela->availableGeometry();
        // Right and bottom first, left and top last, so a menu larger than the screen keeps its
        // top left corner visible. With a screen ending at 1919, a 340 wide menu at 1700 would end
        // at 2039 and is moved to start at 1580.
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
                // Runs from a local copy: if the action deletes this selector, m_dados goes with
                // it, and the function must outlive its own call.
                auto acao = m_dados.aoMudar;
                acao(valor);
            }
        },
        Qt::QueuedConnection);
}
