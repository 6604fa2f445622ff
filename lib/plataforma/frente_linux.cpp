#include "plataforma/frente.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The class part of WM_CLASS of the Chromium-family browsers, compared exactly.
const QList<QByteArray>& classesDeNavegador() {
    static const QList<QByteArray> classes{
        "Google-chrome", "Google-chrome-beta", "Google-chrome-unstable",
        "Chromium",      "Microsoft-edge",     "Microsoft-edge-beta",
        "Brave-browser", "Vivaldi-stable",     "Opera",
    };
    return classes;
}

// Qt's own connection to the X server; none on Wayland, offscreen and the like.
xcb_connection_t* conexao() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomo(xcb_connection_t* c, const char* nome) {
    // Only an atom that exists: a name nobody interned is a property no window has.
    const auto pedido = xcb_intern_atom(c, 1, uint16_t(qstrlen(nome)), nome);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, pedido, nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Up to `palavras` 32-bit units of a property of `tipo`; none when the window or the
// property is missing, of another type, or longer than that.
std::optional<QByteArray> propriedade(xcb_connection_t* c, xcb_window_t janela, xcb_atom_t nome,
                                      xcb_atom_t tipo, uint32_t palavras) {
    if (nome == XCB_ATOM_NONE)
        return std::nullopt;
    const auto pedido = xcb_get_property(c, 0, janela, nome, tipo, 0, palavras);
    xcb_generic_error_t* erro = nullptr;
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, pedido, &erro);
    std::free(erro);
    std::optional<QByteArray> valor;
    if (r && r->type == tipo && r->bytes_after == 0)
        valor = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                           xcb_get_property_value_length(r));
    std::free(r);
    return valor;
}

std::optional<xcb_window_t> janelaEm(xcb_connection_t* c, xcb_window_t janela, xcb_atom_t nome) {
    const auto v = propriedade(c, janela, nome, XCB_ATOM_WINDOW, 1);
    if (!v || v->size() != sizeof(xcb_window_t))
        return std::nullopt;
    xcb_window_t w;
    std::memcpy(&w, v->constData(), sizeof w);
    return w;
}

} // namespace

namespace Plataforma {

bool navegadorNaFrente() {
    xcb_connection_t* c = conexao();
    if (!c || xcb_connection_has_error(c))
        return false;
    // The first screen's root: a desktop runs one X screen (several monitors are one screen).
    const xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    // A window manager is running when the window named by _NET_SUPPORTING_WM_CHECK names
    // itself in turn; the root's properties outlive a manager that has gone.
    const xcb_atom_t verificacao = atomo(c, "_NET_SUPPORTING_WM_CHECK");
    const auto gerente = janelaEm(c, raiz, verificacao);
    if (!gerente || janelaEm(c, *gerente, verificacao) != gerente)
        return false;

    const auto ativa = janelaEm(c, raiz, atomo(c, "_NET_ACTIVE_WINDOW"));
    if (!ativa || *ativa == XCB_WINDOW_NONE)
        return false;
    // WM_CLASS: the instance and then the class, each ended by a NUL.
    const auto classe = propriedade(c, *ativa, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    if (!classe)
        return false;
    const QList<QByteArray> partes = classe->split('\0');
    return partes.size() >= 2 && classesDeNavegador().contains(partes[1]);
}

} // namespace Plataforma
