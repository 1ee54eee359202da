import pytest

import tarnwick


def nest(levels, inner=""):
    return "[" * levels + inner + "]" * levels


# The module accepts 1023 levels of nesting; an empty innermost container is
# a level like any other.
@pytest.mark.parametrize(
    "text, ok",
    [
        (nest(1023, "1"), True),
        (nest(1024, "1"), False),
        (nest(1023), True),
        (nest(1024), False),
        (nest(1022, "{}"), True),
        (nest(1023, "{}"), False),
        ('{"a":' * 1022 + "[]" + "}" * 1022, True),
        ('{"a":' * 1023 + "[]" + "}" * 1023, False),
    ],
)
def test_empty_containers_count_as_levels(text, ok):
    if ok:
        tarnwick.loads(text)
    else:
        with pytest.raises(tarnwick.JSONDecodeError) as info:
            tarnwick.loads(text)
        assert info.value.msg.startswith("DEPTH_ERROR"), info.value.msg
