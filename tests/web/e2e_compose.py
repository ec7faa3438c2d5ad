"""The page's cases of composed text: what an input method composes reaches
the name once the composition ends, in the touch screen's name field and,
at a keyboard, in the page's keys field. Chromium only: WebDriver BiDi,
by which Firefox is driven, has no input method. Run by e2e_web.py."""

import time

from web_page import check, tap, wait_for_tone


def compose_se(page, before):
    """'s', then 'se' composed, the name still `before`; then 'sé' committed."""
    for partial in ("s", "se"):
        page.b.send("Input.imeSetComposition", {"text": partial, "selectionStart": len(partial),
                                                "selectionEnd": len(partial)})
    time.sleep(0.3)
    row = page.lines()[2].rstrip()
    check(row.endswith("name? " + before), "while composing the name is %r" % row[-8:])
    page.b.insert_text("s\u00e9")
    page.wait_for(lambda: "name? %ss\u00e9" % before in page.lines()[2], "the composed text")
    check(page.lines()[2].rstrip().endswith("name? %ss\u00e9" % before),
          "composed: %r" % page.lines()[2].strip())


def case_ime(browser, page):
    """Text composed by an input method in the name field reaches the name
    once the composition ends, not while it goes on; Enter in the field (the
    on-screen keyboard's own) ends the name."""
    page.b.viewport(390, 844, 3, True)
    page.reload()
    tap(page, "#touch [data-key=Enter]")
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    tap(page, "#name-field")
    page.b.insert_text("Jo")
    compose_se(page, "Jo")
    page.key("Enter", text="\r", vk=13)
    wait_for_tone(page, 238)
    check(page.b.evaluate("document.getElementById('name-field').value") == "",
          "Enter in the field ended the name, and the first tone sounded")


def case_ime_keyboard(browser, page):
    """At a keyboard the page's keys field has the focus: "Jo" typed as keys,
    then "s\u00e9" composed there, reach the name; Enter, a key again, ends
    it, and the field is left empty."""
    page.wait_for_text(23, "To Run Program", "the opening screen")
    check(page.b.evaluate("document.activeElement.id") == "keys", "the keys field has the focus")
    page.enter()
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    page.char("J")
    page.char("o")
    page.wait_for(lambda: "name? Jo" in page.lines()[2], "the typed keys")
    compose_se(page, "Jo")
    page.enter()
    wait_for_tone(page, 238)
    check(page.b.evaluate("document.getElementById('keys').value") == "",
          "Enter ended the name, the first tone sounded, the field is empty")


CASES = {"ime": case_ime, "ime_keyboard": case_ime_keyboard}
