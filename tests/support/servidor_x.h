#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include "support/esperar.h"

#include <QApplication>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>
#include <cstring>

#include <sys/types.h>

// An Xvfb of the test's own, started before the application object so that Qt connects to
// it: with a window manager (openbox) it is a desktop the window tests drive.
class ServidorX {
public:
    // `tela`: the screen's size and depth, as Xvfb takes it ("1920x1080x24").
    explicit ServidorX(const char* tela = "1280x1024x24");
    ~ServidorX();
    ServidorX(const ServidorX&) = delete;
    ServidorX& operator=(const ServidorX&) = delete;
    QByteArray display() const { return m_display; }
    // Why there is no display, or "" when there is one.
    QString porque() const { return m_porque; }

    // Points DISPLAY and Qt's platform at this server (offscreen when it did not start);
    // call before the application object is made.
    void usarNoQt() const;

private:
    pid_t m_pid = 0;
    QByteArray m_display;
    QString m_porque;
};

// The main of a window test: its own Xvfb of 1920 x 1080 before the application object, then
// the test object `T`, made with why there is no display ("" when there is one).
template <class T> int rodarSobX(int argc, char** argv) {
    ServidorX servidor("1920x1080x24");
    servidor.usarNoQt();
    QApplication app(argc, argv);
    T t(servidor.porque());
    return QTest::qExec(&t, argc, argv);
}

// openbox on the test's X server, from when it is made until it is destroyed. Whether it has
// taken the screen is for the test to wait for (ClienteX::temGerente).
class OpenboxDeTeste {
public:
    OpenboxDeTeste() {
        m_processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_processo.start(QStandardPaths::findExecutable(QStringLiteral("openbox")),
                         {QStringLiteral("--sm-disable")});
    }
    ~OpenboxDeTeste() {
        m_processo.kill();
        m_processo.waitForFinished(5000);
    }
    OpenboxDeTeste(const OpenboxDeTeste&) = delete;
    OpenboxDeTeste& operator=(const OpenboxDeTeste&) = delete;
    QString erro() const { return m_processo.errorString(); }

private:
    QProcess m_processo;
};

// A plain X client of the test: reads the root's properties and makes windows of any class.
class ClienteX {
public:
    ClienteX() : m_c(xcb_connect(nullptr, nullptr)) {
        m_raiz = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~ClienteX() { xcb_disconnect(m_c); }

    xcb_atom_t atomo(const char* nome) {
        auto* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(nome), nome), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    QByteArray propriedade(xcb_window_t janela, const char* nome, xcb_atom_t tipo) {
        auto* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, janela, atomo(nome), tipo, 0, 1024), nullptr);
        QByteArray v;
        if (r)
            v = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                           xcb_get_property_value_length(r));
        std::free(r);
        return v;
    }

    xcb_window_t ativa() {
        const QByteArray v = propriedade(m_raiz, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        xcb_window_t w = 0;
        if (v.size() == 4)
            std::memcpy(&w, v.constData(), 4);
        return w;
    }

    QByteArray classe(xcb_window_t janela) {
        const QList<QByteArray> partes =
            propriedade(janela, "WM_CLASS", XCB_ATOM_STRING).split('\0');
        return partes.size() >= 2 ? partes[1] : QByteArray();
    }

    bool iconica(xcb_window_t janela) {
        const QByteArray v = propriedade(janela, "WM_STATE", atomo("WM_STATE"));
        quint32 estado = 0;
        if (v.size() >= 4)
            std::memcpy(&estado, v.constData(), 4);
        return estado == 3; // IconicState
    }

    bool temGerente() {
        return !propriedade(m_raiz, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).isEmpty();
    }

    // The client area of `janela` in root coordinates, as the X server has it.
    QRect geometria(xcb_window_t janela) {
        auto* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, janela), nullptr);
        if (!g)
            return {};
        auto* t = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, janela, m_raiz, 0, 0), nullptr);
        const QRect r(t ? t->dst_x : 0, t ? t->dst_y : 0, g->width, g->height);
        std::free(g);
        std::free(t);
        return r;
    }

    bool mapeada(xcb_window_t janela) {
        auto* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, janela), nullptr);
        const bool sim = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return sim;
    }

    bool existe(xcb_window_t janela) {
        auto* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, janela), nullptr);
        std::free(a);
        return a != nullptr;
    }

    // The minimum size of WM_NORMAL_HINTS (ICCCM 4.1.2.3); empty without one.
    QSize minimoPedido(xcb_window_t janela) {
        const QByteArray v = propriedade(janela, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
        if (v.size() < 7 * 4)
            return {};
        qint32 campos[7];
        std::memcpy(campos, v.constData(), sizeof campos);
        constexpr qint32 pMinSize = 1 << 4;
        return (campos[0] & pMinSize) ? QSize(campos[5], campos[6]) : QSize();
    }

    QString titulo(xcb_window_t janela) {
        return QString::fromUtf8(propriedade(janela, "_NET_WM_NAME", atomo("UTF8_STRING")));
    }

    // A top-level window with WM_CLASS "<instancia>\0<classe>\0", mapped.
    xcb_window_t criar(const QByteArray& classe) {
        const xcb_window_t w = xcb_generate_id(m_c);
        const xcb_screen_t* tela = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_raiz, 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, tela->root_visual, 0, nullptr);
        const QByteArray valor = classe.toLower() + '\0' + classe + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            valor.size(), valor.constData());
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return w;
    }

    // Asks the window manager to activate `janela` as a pager would, which it does not refuse.
    void pedirAtivacao(xcb_window_t janela) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = janela;
        e.type = atomo("_NET_ACTIVE_WINDOW");
        e.data.data32[0] = 2;
        xcb_send_event(m_c, 0, m_raiz,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(m_c);
    }

    // Activates `janela` and waits until the window manager says it is active.
    bool ativar(xcb_window_t janela) {
        return esperarAte(
            [&] {
                if (ativa() == janela)
                    return true;
                pedirAtivacao(janela);
                QTest::qWait(100);
                return false;
            },
            20000);
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_raiz = 0;
};
