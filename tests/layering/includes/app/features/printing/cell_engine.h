#pragma once
// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
